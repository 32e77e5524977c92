#pragma once
// Sources of random bytes. MAYO-3 signing draws its randomness from a RandomSource
// so that tests can supply a deterministic one (the NIST KAT DRBG).
#include <cstdint>
#include <span>

namespace stravine::crypto {

class RandomSource {
public:
  virtual ~RandomSource() = default;
  // Fills out completely or throws std::runtime_error (never returns weak bytes).
  virtual void fill(std::span<std::uint8_t> out) = 0;
};

// The calling thread's secure generator, seeded from the operating system on first use.
RandomSource& secure_random();

}  // namespace stravine::crypto
