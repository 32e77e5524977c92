#include "engine/account_keys.hpp"

namespace stravine::engine {

std::expected<AccountKeypair, std::string> derive_account_keypair(
    std::span<const std::uint8_t, kWalletSeedBytes> wallet_seed) {
  // The key sizes are fixed by the MAYO-3 interface's array types, so the size
  // checks a looser interface would need cannot fail here.
  AccountKeypair pair{.public_key = {}, .secret_key = account_key_seed(wallet_seed)};
  pair.public_key = crypto::mayo3::public_key_from_seed(pair.secret_key.span());
  return pair;
}

}  // namespace stravine::engine
