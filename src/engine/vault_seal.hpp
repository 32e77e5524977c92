#pragma once
// Sealing and opening the wallet's vault payload under a password: the key is Argon2id of the
// password (UTF-8) with a fresh 16-byte salt, the payload is encrypted with AES-256-GCM under a
// fresh 12-byte nonce and no associated data, and the stored cipher is the padded standard
// base64 of nonce || ciphertext || tag. Everything that depends on the password fails with the
// one text kVaultOpenFailure, so a reply never tells a wrong password from a damaged record.
#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "crypto/secret_bytes.hpp"
#include "crypto/secure_random.hpp"

namespace stravine::engine {

inline constexpr std::string_view kVaultOpenFailure = "Wrong password or damaged vault record";

inline constexpr std::string_view kVaultKdfAlgorithm = "argon2id";
inline constexpr std::uint32_t kVaultKdfVersion = 19;  // Argon2 version 1.3 (0x13)

// The parameters every new record is sealed with.
inline constexpr std::uint32_t kVaultMemoryKib = 65536;
inline constexpr std::uint32_t kVaultIterations = 3;
inline constexpr std::uint32_t kVaultParallelism = 4;

// What a record may ask for when it is opened. The record comes from page storage, which
// anything able to write there controls: these bounds keep one unlock within a few hundred
// MiB and a few seconds instead of letting the record choose the engine's memory and time.
inline constexpr std::uint32_t kVaultMinMemoryKib = 8192;
inline constexpr std::uint32_t kVaultMaxMemoryKib = 262144;
inline constexpr std::uint32_t kVaultMaxIterations = 8;
inline constexpr std::uint32_t kVaultMaxParallelism = 8;

inline constexpr std::size_t kVaultSaltBytes = 16;
inline constexpr std::size_t kVaultNonceBytes = 12;
inline constexpr std::size_t kVaultTagBytes = 16;
inline constexpr std::size_t kVaultMaxPayloadBytes = std::size_t{1} << 30;

struct VaultKdf {
  std::uint32_t memory_kib = kVaultMemoryKib;
  std::uint32_t iterations = kVaultIterations;
  std::uint32_t parallelism = kVaultParallelism;
  std::array<std::uint8_t, kVaultSaltBytes> salt{};
};

// The record's kdf members as read, checked against the bounds above. Fails with a message that
// names the member ("Unsupported vault kdf: ...", "Invalid vault kdf salt_hex: ...").
[[nodiscard]] std::expected<VaultKdf, std::string> vault_kdf_from_record(
    std::string_view algorithm, std::uint64_t version, std::uint64_t memory_kib, std::uint64_t iterations,
    std::uint64_t parallelism, std::string_view salt_hex);

// Argon2id (version 0x13) of password under kdf, 32 bytes, its lanes computed on threads.
// Fails only when the derivation cannot run (memory), with "Key derivation failed: ...".
[[nodiscard]] std::expected<crypto::SecretArray<32>, std::string> derive_vault_key(std::string_view password,
                                                                                   const VaultKdf& kdf);

struct SealedVault {
  VaultKdf kdf;
  std::string cipher;  // base64(nonce || ciphertext || tag)
};

// Seals payload under password with a fresh salt and a fresh nonce, both from rng. The cost
// parameters are cost's (the default ones unless a test or a benchmark asks for others); its
// salt is not used.
[[nodiscard]] std::expected<SealedVault, std::string> seal_vault(std::string_view password, std::string_view payload,
                                                                 crypto::RandomSource& rng, const VaultKdf& cost = {});

// The payload sealed in cipher, or kVaultOpenFailure when the password is wrong or the cipher is
// not one this scheme wrote with that key (bad base64, too short, any changed bit).
[[nodiscard]] std::expected<crypto::SecretBytes, std::string> open_vault(std::string_view password, const VaultKdf& kdf,
                                                                         std::string_view cipher);

}  // namespace stravine::engine
