#pragma once
// The random generator of the NIST post-quantum KAT files: SP 800-90A CTR_DRBG with AES-256,
// no derivation function, no reseeding. Every fill() is one request and ends with a state
// update, exactly like the KAT generator's randombytes().
#include <array>
#include <cstdint>
#include <span>

#include "crypto/secure_random.hpp"

namespace stravine::crypto::test {

class NistDrbg final : public RandomSource {
public:
  explicit NistDrbg(std::span<const std::uint8_t, 48> entropy);
  void fill(std::span<std::uint8_t> out) override;

private:
  void update(const std::uint8_t* provided /* 48 bytes or null */);
  void next_block(std::uint8_t out[16]);

  std::array<std::uint8_t, 32> key_{};
  std::array<std::uint8_t, 16> v_{};
};

// Hands out fixed bytes (a known signing randomizer); fails if asked for more.
class FixedBytes final : public RandomSource {
public:
  explicit FixedBytes(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  void fill(std::span<std::uint8_t> out) override;

private:
  std::span<const std::uint8_t> bytes_;
};

}  // namespace stravine::crypto::test
