#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

namespace stravine::codec {

// Length of the well-formed UTF-8 sequence that starts at text[pos] (1 for ASCII), or 0
// if the bytes there are not one (overlong forms, surrogates, truncation, > U+10FFFF).
std::size_t utf8_sequence_length(std::span<const std::uint8_t> text, std::size_t pos) noexcept;

// Whether all of `text` is well-formed UTF-8.
bool is_utf8(std::span<const std::uint8_t> text) noexcept;

}  // namespace stravine::codec
