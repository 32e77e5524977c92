#include "engine/hex.hpp"


namespace stravine::engine {
namespace {

constexpr char kDigits[] = "0123456789abcdef";

int nibble(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string describe_byte(std::uint8_t byte) {
  if (byte >= 0x20 && byte < 0x7f) return std::string("character '") + static_cast<char>(byte) + "'";
  return std::string("byte 0x") + kDigits[byte >> 4] + kDigits[byte & 0x0f];
}

std::optional<std::string> hex_error(std::string_view text) {
  if (text.size() % 2 != 0) return "odd number of characters (" + std::to_string(text.size()) + ")";
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (nibble(text[i]) < 0) return "invalid " + describe_byte(static_cast<std::uint8_t>(text[i])) + " at position " + std::to_string(i);
  }
  return std::nullopt;
}

void hex_decode_into(std::string_view text, std::span<std::uint8_t> out) noexcept {
  for (std::size_t i = 0; i < out.size(); ++i) {
    out[i] = static_cast<std::uint8_t>((nibble(text[2 * i]) << 4) | nibble(text[2 * i + 1]));
  }
}

std::expected<std::vector<std::uint8_t>, std::string> hex_decode(std::string_view text) {
  if (auto error = hex_error(text)) return std::unexpected(std::move(*error));
  std::vector<std::uint8_t> bytes(text.size() / 2);
  hex_decode_into(text, bytes);
  return bytes;
}

void hex_append(std::string& out, std::span<const std::uint8_t> bytes) {
  for (std::uint8_t byte : bytes) {
    out.push_back(kDigits[byte >> 4]);
    out.push_back(kDigits[byte & 0x0f]);
  }
}

std::string hex_encode(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  hex_append(out, bytes);
  return out;
}

}  // namespace stravine::engine
