#pragma once
// The "/seal-vault" and "/open-vault" operations: the request records, the vault_seal calls and
// the replies. Every secret of a request (password, payload) is wiped before they return.
#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "crypto/secure_random.hpp"

namespace stravine::engine {

// Body {"password":<string>,"payload":<string>}. Reply, members in this order:
// {"kdf":{"algorithm":"argon2id","version":19,"memory_kib":..,"iterations":..,"parallelism":..,
// "salt_hex":..},"cipher":..,"status":"success"}, or an error text. `rng` supplies the salt and
// the nonce (the thread's secure generator unless a test gives another).
[[nodiscard]] std::expected<std::string, std::string> seal_vault_reply(
    std::span<const std::uint8_t> body, crypto::RandomSource& rng = crypto::secure_random());

// Body {"password":<string>,"kdf":<object as in the sealed reply>,"cipher":<string>}. Reply
// {"payload":<string>,"status":"success"}; a wrong password or a damaged cipher gives the one
// error kVaultOpenFailure, parameters outside the accepted bounds their own error.
[[nodiscard]] std::expected<std::string, std::string> open_vault_reply(std::span<const std::uint8_t> body);

}  // namespace stravine::engine
