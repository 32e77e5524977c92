// Test-support command line over our MAYO-3, for cross-checks with other implementations.
//   mayo3_tool public-key SEED_HEX
//   mayo3_tool sign SEED_HEX MESSAGE_HEX            (sign)
//   mayo3_tool keygen-sign SEED_HEX MESSAGE_HEX     (keygen_and_sign)
//   mayo3_tool verify PUBLIC_KEY_HEX MESSAGE_HEX SIGNATURE_HEX
//   mayo3_tool kernel-sets                          (the sets this processor runs, one a line)
// Keys and signatures are printed as JSON; verify prints "valid" (status 0) or "invalid"
// (status 1). Usage and input errors exit with status 2. MAYO3_KERNELS=NAME runs the
// operations on that kernel set instead of the one the library picks.
#include <cstdlib>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string_view>

#include "crypto/mayo3.hpp"
#include "crypto/mayo3/kernels.hpp"
#include "mayo3_vectors.hpp"
#include "test_support.hpp"

namespace {

using namespace stravine::crypto;
using test::Bytes;

int usage() {
  std::cerr << "usage: mayo3_tool public-key SEED | sign SEED MSG | keygen-sign SEED MSG | verify PK MSG SIG (hex) | "
               "kernel-sets\n";
  return 2;
}

Bytes hex_arg(const char* text, std::size_t required_size, const char* what) {
  Bytes b = test::from_hex(text);
  if (required_size != 0 && b.size() != required_size)
    throw std::invalid_argument(std::string(what) + " must be " + std::to_string(required_size) + " bytes");
  return b;
}

int run(int argc, char** argv) {
  if (argc == 2 && std::string_view(argv[1]) == "kernel-sets") {
    for (const auto* set : test::available_kernel_sets()) std::cout << set->name << "\n";
    return 0;
  }
  if (const char* wanted = std::getenv("MAYO3_KERNELS")) {
    const mayo3::detail::Kernels* chosen = nullptr;
    for (const auto* set : test::available_kernel_sets())
      if (std::string_view(set->name) == wanted) chosen = set;
    if (chosen == nullptr) throw std::invalid_argument(std::string("no kernel set ") + wanted + " on this processor");
    mayo3::detail::use_kernels(*chosen);
  }
  if (argc < 3) return usage();
  const std::string_view command = argv[1];
  if (command == "verify") {
    if (argc != 5) return usage();
    const Bytes pk = hex_arg(argv[2], mayo3::kPublicKeyBytes, "public key");
    const Bytes msg = hex_arg(argv[3], 0, "message");
    const Bytes sig = hex_arg(argv[4], 0, "signature");
    const bool ok = sig.size() == mayo3::kSignatureBytes &&
                    mayo3::verify(std::span<const std::uint8_t, mayo3::kPublicKeyBytes>(pk.data(), pk.size()), msg,
                                  std::span<const std::uint8_t, mayo3::kSignatureBytes>(sig.data(), sig.size()));
    std::cout << (ok ? "valid" : "invalid") << "\n";
    return ok ? 0 : 1;
  }

  const Bytes seed_bytes = hex_arg(argv[2], mayo3::kSecretKeyBytes, "seed");
  const mayo3::SecretSeed seed(seed_bytes.data(), mayo3::kSecretKeyBytes);
  nlohmann::json out;
  if (command == "public-key" && argc == 3) {
    out["public_key_hex"] = test::to_hex(mayo3::public_key_from_seed(seed));
  } else if (command == "sign" && argc == 4) {
    const auto sig = mayo3::sign(seed, hex_arg(argv[3], 0, "message"), secure_random());
    if (!sig) throw std::runtime_error(sig.error());
    out["signature_hex"] = test::to_hex(*sig);
  } else if (command == "keygen-sign" && argc == 4) {
    const auto both = mayo3::keygen_and_sign(seed, hex_arg(argv[3], 0, "message"), secure_random());
    if (!both) throw std::runtime_error(both.error());
    out["public_key_hex"] = test::to_hex(both->public_key);
    out["signature_hex"] = test::to_hex(both->signature);
  } else {
    return usage();
  }
  std::cout << out.dump() << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << "mayo3_tool: " << e.what() << "\n";
    return 2;
  }
}
