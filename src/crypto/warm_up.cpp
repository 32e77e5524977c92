#include "crypto/warm_up.hpp"

#include <array>
#include <cstdint>

#include "crypto/mayo3.hpp"
#include "crypto/mayo3/kernels.hpp"
#include "crypto/mayo3/symmetric.hpp"

namespace stravine::crypto {
namespace {

// Public values: the warm-up's key and signature protect nothing.
class PublicFiller final : public RandomSource {
public:
  void fill(std::span<std::uint8_t> out) override {
    for (auto& b : out) b = 0x3c;
  }
};

}  // namespace

void warm_up() noexcept {
  try {
    mayo3::detail::prefetch_primitives();
    (void)mayo3::detail::kernels();
    std::array<std::uint8_t, 32> r{};
    secure_random().fill(r);  // seeds OpenSSL's shared generator from the operating system

    constexpr std::array<std::uint8_t, mayo3::kSecretKeyBytes> seed{0x77};
    constexpr std::array<std::uint8_t, 32> message{0x42};
    PublicFiller filler;
    if (auto both = mayo3::keygen_and_sign(seed, message, filler))
      (void)mayo3::verify(both->public_key, message, both->signature);
  } catch (...) {
    // Nothing to do: see the header.
  }
}

}  // namespace stravine::crypto
