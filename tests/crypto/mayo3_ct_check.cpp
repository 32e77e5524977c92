// Constant-time check, run under valgrind memcheck: the secret seed and the signing randomizer
// are marked undefined, so memcheck reports every branch and every memory index that depends
// on them. Key generation, signing and the fused entry point run once per kernel set. The only
// secret-derived value made public inside is whether a signing attempt must be retried.
//
// With --control, the program also branches on a secret byte on purpose: valgrind must then
// report an error, which shows that the check can fail.
//
// Valgrind emulates a processor without GFNI and AVX-512, so under it only the portable and
// the avx2 set are available and checked; the program names the sets it covered. The
// avx2_gfni and avx512 sets use the same branch-free construction of their multipliers.
#include <valgrind/memcheck.h>

#include <cstdio>
#include <cstring>

#include "crypto/mayo3.hpp"
#include "crypto/mayo3/kernels.hpp"
#include "mayo3_vectors.hpp"

namespace {

using namespace stravine::crypto;

// Hands out fixed bytes marked undefined, like a secret from the operating system.
class SecretRandomizer final : public RandomSource {
public:
  void fill(std::span<std::uint8_t> out) override {
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(0x5c ^ i);
    VALGRIND_MAKE_MEM_UNDEFINED(out.data(), out.size());
  }
};

// Results are public: mark them defined before looking at them.
template <class T>
void publish(T& value) {
  VALGRIND_MAKE_MEM_DEFINED(&value, sizeof value);
}

}  // namespace

int main(int argc, char** argv) {
  const bool control = argc > 1 && std::strcmp(argv[1], "--control") == 0;
  std::uint8_t message[32] = {1, 2, 3};
  int failures = 0;

  for (const auto* set : test::available_kernel_sets()) {
    mayo3::detail::use_kernels(*set);
    std::array<std::uint8_t, mayo3::kSecretKeyBytes> seed{};
    for (std::size_t i = 0; i < seed.size(); ++i) seed[i] = static_cast<std::uint8_t>(7 * i + 1);
    VALGRIND_MAKE_MEM_UNDEFINED(seed.data(), seed.size());

    if (control && seed[0] == 1) std::puts("control: branched on a secret byte");

    auto pk = mayo3::public_key_from_seed(seed);
    SecretRandomizer rng;
    auto sig = mayo3::sign(seed, message, rng);
    auto both = mayo3::keygen_and_sign(seed, message, rng);
    publish(pk);
    publish(sig);
    publish(both);
    if (!sig || !both || both->public_key != pk || !mayo3::verify(pk, message, *sig) ||
        !mayo3::verify(pk, message, both->signature)) {
      std::fprintf(stderr, "%s: signing or verification failed\n", set->name);
      ++failures;
    }
    std::printf("%s: checked\n", set->name);
  }
  return failures == 0 ? 0 : 1;
}
