#pragma once
// Account layer: the MAYO-3 key pair derived from a wallet seed and the account
// address derived from its public key.
#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "codec/bytes32.hpp"
#include "crypto/mayo3.hpp"
#include "crypto/secret_bytes.hpp"

namespace stravine::engine {

inline constexpr std::size_t kWalletSeedBytes = 32;

// 32 bytes: BLAKE3("VSKR_MAYO3_ADDR_V1" || public key).
using AccountAddress = codec::Bytes32;

AccountAddress account_address(std::span<const std::uint8_t, crypto::mayo3::kPublicKeyBytes> public_key);

// "vskr_m3_" followed by the first 8 address bytes in lower-case hex (24 characters).
std::string address_display(const AccountAddress& address);

// An address as the wallet writes it is "VSKR_" followed by the 64 hexadecimal digits of its
// bytes: the 64 characters after the prefix when text has that shape, or nothing. Whether they
// are hexadecimal digits is for the caller's decoder to say.
std::optional<std::string_view> address_digits(std::string_view text);

// The MAYO-3 secret-key seed of a wallet: BLAKE3("VSKR_ACCOUNT_KEYPAIR_V1" || wallet seed).
crypto::SecretArray<crypto::mayo3::kSecretKeyBytes> account_key_seed(
    std::span<const std::uint8_t, kWalletSeedBytes> wallet_seed);

// One request's key pair: the public key, and the secret key (the account key seed) expanded
// for signing, in memory that is wiped when the pair is released.
struct AccountKeypair {
  crypto::mayo3::PublicKey public_key{};
  crypto::mayo3::SigningKey signing_key;
};

// Deterministic: the same wallet seed always gives the same pair. It cannot fail (the sizes
// are fixed by the types); only the allocator or OpenSSL failing throws.
[[nodiscard]] AccountKeypair derive_account_keypair(std::span<const std::uint8_t, kWalletSeedBytes> wallet_seed);

}  // namespace stravine::engine
