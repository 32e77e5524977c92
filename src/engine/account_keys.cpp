#include "engine/account_keys.hpp"

#include <utility>

#include "codec/hex.hpp"
#include "crypto/blake3_hash.hpp"

namespace stravine::engine {

AccountAddress account_address(std::span<const std::uint8_t, crypto::mayo3::kPublicKeyBytes> public_key) {
  return crypto::blake3_tagged("VSKR_MAYO3_ADDR_V1", {public_key});
}

std::string address_display(const AccountAddress& address) {
  std::string text = "vskr_m3_";
  codec::hex_append(text, std::span(address).first<8>());
  return text;
}

std::optional<std::string_view> address_digits(std::string_view text) {
  constexpr std::string_view kPrefix = "VSKR_";
  if (text.size() != kPrefix.size() + 2 * sizeof(AccountAddress) || !text.starts_with(kPrefix)) return std::nullopt;
  return text.substr(kPrefix.size());
}

crypto::SecretArray<crypto::mayo3::kSecretKeyBytes> account_key_seed(
    std::span<const std::uint8_t, kWalletSeedBytes> wallet_seed) {
  crypto::Blake3Hasher hasher;
  hasher.update(std::string_view("VSKR_ACCOUNT_KEYPAIR_V1")).update(wallet_seed);
  crypto::Hash32 digest = hasher.finalize();
  crypto::SecretArray<crypto::mayo3::kSecretKeyBytes> seed{std::span<const std::uint8_t, 32>(digest)};
  crypto::secure_wipe(digest.data(), digest.size());
  return seed;
}

AccountKeypair derive_account_keypair(std::span<const std::uint8_t, kWalletSeedBytes> wallet_seed) {
  // The key sizes are fixed by the MAYO-3 interface's array types, so the size checks a looser
  // interface would need cannot fail here. The seed copy is wiped when this scope ends.
  const auto secret_key = account_key_seed(wallet_seed);
  crypto::mayo3::SigningKey signing_key(secret_key.span());
  return AccountKeypair{.public_key = signing_key.public_key(), .signing_key = std::move(signing_key)};
}

}  // namespace stravine::engine
