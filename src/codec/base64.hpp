#pragma once
// Standard base64 (RFC 4648, section 4: "+" and "/", "=" padding), as the vault record's cipher
// is stored. Decoding is strict so that each byte string has exactly one accepted text.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace stravine::codec {

// Appends the padded base64 text of bytes to out.
void append_base64(std::string& out, std::span<const std::uint8_t> bytes);

// The bytes of text, or nothing when text is not canonical padded base64: a length that is
// not a multiple of 4, a character outside the alphabet (whitespace and line breaks included),
// "=" anywhere but in the last two places, or non-zero bits left over in the last character.
std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text);

}  // namespace stravine::codec
