#pragma once
// MAYO-3 (NIST additional signatures, round 2): compact keys, randomized signing, verification.
#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>

#include "crypto/secure_random.hpp"

namespace stravine::crypto::mayo3 {

inline constexpr std::size_t kSecretKeyBytes = 32;  // the compact secret key is the seed
inline constexpr std::size_t kPublicKeyBytes = 2986;
inline constexpr std::size_t kSignatureBytes = 681;
inline constexpr std::size_t kRandomBytes = 32;  // drawn from the generator per signature

using PublicKey = std::array<std::uint8_t, kPublicKeyBytes>;
using Signature = std::array<std::uint8_t, kSignatureBytes>;
using SecretSeed = std::span<const std::uint8_t, kSecretKeyBytes>;

// Compact key generation: the public key of a given secret seed.
PublicKey public_key_from_seed(SecretSeed seed);

// Randomized signing with the compact secret key; draws kRandomBytes from rng.
// Fails only if no solution is found within the retry budget (practically never).
[[nodiscard]] std::expected<Signature, std::string> sign(SecretSeed seed, std::span<const std::uint8_t> message,
                                                         RandomSource& rng);

struct KeyAndSignature {
  PublicKey public_key;
  Signature signature;
};

// Key generation followed by one signature, expanding P1 and P2 only once.
// Byte-identical to public_key_from_seed followed by sign with the same rng.
[[nodiscard]] std::expected<KeyAndSignature, std::string> keygen_and_sign(SecretSeed seed,
                                                                          std::span<const std::uint8_t> message,
                                                                          RandomSource& rng);

// A key expanded once for signing: P1, P2 and the expanded secret key stay ready, so a caller
// that needs the public key before it knows the message (it signs a digest that depends on the
// key) expands only once. The expanded secret lives in memory that is wiped on release.
// Not for concurrent use: signing reuses the key's scratch space.
class SigningKey {
public:
  // Throws std::runtime_error or std::bad_alloc when OpenSSL or the allocator fails.
  explicit SigningKey(SecretSeed seed);
  SigningKey(SigningKey&&) noexcept;
  SigningKey& operator=(SigningKey&&) noexcept;
  ~SigningKey();

  const PublicKey& public_key() const noexcept;
  // Byte-identical to sign(seed, message, rng).
  [[nodiscard]] std::expected<Signature, std::string> sign(std::span<const std::uint8_t> message,
                                                           RandomSource& rng) const;

private:
  struct State;
  std::unique_ptr<State> state_;
};

[[nodiscard]] bool verify(std::span<const std::uint8_t, kPublicKeyBytes> public_key,
                          std::span<const std::uint8_t> message,
                          std::span<const std::uint8_t, kSignatureBytes> signature);

}  // namespace stravine::crypto::mayo3
