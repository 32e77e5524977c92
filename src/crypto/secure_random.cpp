#include "crypto/secure_random.hpp"

#include <openssl/err.h>
#include <openssl/rand.h>

#include <algorithm>
#include <climits>
#include <stdexcept>
#include <string>

namespace stravine::crypto {
namespace {

// OpenSSL's private DRBG: seeded from the operating system (getrandom), one instance per
// thread, reseeded periodically and after fork. This object is the thread's handle on it.
class OsSeededRandom final : public RandomSource {
public:
  void fill(std::span<std::uint8_t> out) override {
    while (!out.empty()) {
      const std::size_t chunk = std::min<std::size_t>(out.size(), INT_MAX);
      if (RAND_priv_bytes(out.data(), static_cast<int>(chunk)) != 1) {
        const unsigned long code = ERR_get_error();
        char reason[256] = "unknown error";
        if (code != 0) ERR_error_string_n(code, reason, sizeof reason);
        ERR_clear_error();
        throw std::runtime_error(std::string("Secure random generator failed: ") + reason);
      }
      out = out.subspan(chunk);
    }
  }
};

}  // namespace

RandomSource& secure_random() {
  thread_local OsSeededRandom generator;
  return generator;
}

}  // namespace stravine::crypto
