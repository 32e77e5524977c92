#pragma once
// The "/sign" operation: sign a caller's 32-byte digest with the seed's account key.
#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "crypto/secure_random.hpp"

namespace stravine::engine {

// Reply: {"address":..,"public_key_hex":..,"signature_hex":..,"status":"success"}, or an
// error text. Every secret of the request is wiped before it returns. `rng` supplies
// the signature's randomness (the thread's secure generator unless a test gives another).
[[nodiscard]] std::expected<std::string, std::string> sign_digest(std::span<const std::uint8_t> body,
                                                                  crypto::RandomSource& rng = crypto::secure_random());

}  // namespace stravine::engine
