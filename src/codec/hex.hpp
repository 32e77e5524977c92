#pragma once
// Hexadecimal text <-> bytes: written in lower case, read in either case.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace stravine::codec {

// Why `text` is not hexadecimal, or nothing when it is. An odd length is reported
// without looking at any character; otherwise the first byte that is not 0-9, a-f
// or A-F is reported with its zero-based position.
std::optional<std::string> hex_error(std::string_view text);

// Decodes text that hex_error accepted into exactly text.size() / 2 bytes at out.
void hex_decode_into(std::string_view text, std::span<std::uint8_t> out) noexcept;

// Decodes and checks in one pass text of exactly 2 * out.size() digits (either case).
// Fails with "expected N hexadecimal digits, got M", or with hex_error's message; out is
// then unspecified.
std::expected<void, std::string> hex_decode_exact(std::string_view text, std::span<std::uint8_t> out);

// Decodes text of any even length; the message on failure is hex_error's.
std::expected<std::vector<std::uint8_t>, std::string> hex_decode(std::string_view text);

// Names one byte of input for a message: printable ASCII as "character 'x'", any other
// byte as "byte 0x0a", so that messages stay plain ASCII whatever the input held.
std::string describe_byte(std::uint8_t byte);

// Lower-case digits, two per byte.
std::string hex_encode(std::span<const std::uint8_t> bytes);
// Appends the digits to out without any intermediate buffer (used for secrets).
void hex_append(std::string& out, std::span<const std::uint8_t> bytes);

}  // namespace stravine::codec
