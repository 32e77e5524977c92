#include "engine/hex.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <array>

namespace stravine::engine {
namespace {

constexpr char kDigits[] = "0123456789abcdef";

constexpr auto kNibble = [] {
  std::array<std::int8_t, 256> table{};
  table.fill(-1);
  for (int i = 0; i < 10; ++i) table['0' + i] = static_cast<std::int8_t>(i);
  for (int i = 0; i < 6; ++i) table['a' + i] = table['A' + i] = static_cast<std::int8_t>(10 + i);
  return table;
}();

int nibble(char c) noexcept { return kNibble[static_cast<unsigned char>(c)]; }

#if defined(__SSE2__)
// Nibble values of 16 hex digits, and whether all 16 were hex digits.
__m128i nibbles(__m128i digits, bool& valid) {
  const __m128i zero = _mm_setzero_si128();
  // Unsigned "x - base <= limit" via wrapping subtraction and saturating subtraction.
  const __m128i decimal = _mm_sub_epi8(digits, _mm_set1_epi8('0'));
  const __m128i is_decimal = _mm_cmpeq_epi8(_mm_subs_epu8(decimal, _mm_set1_epi8(9)), zero);
  const __m128i letter = _mm_sub_epi8(_mm_or_si128(digits, _mm_set1_epi8(0x20)), _mm_set1_epi8('a'));
  const __m128i is_letter = _mm_cmpeq_epi8(_mm_subs_epu8(letter, _mm_set1_epi8(5)), zero);
  valid &= _mm_movemask_epi8(_mm_or_si128(is_decimal, is_letter)) == 0xffff;
  return _mm_or_si128(_mm_and_si128(is_decimal, decimal),
                      _mm_andnot_si128(is_decimal, _mm_add_epi8(letter, _mm_set1_epi8(10))));
}

// 32 digits into 16 bytes: each 16-bit lane holds a high nibble (first) and a low nibble.
bool decode_16_bytes(const char* in, std::uint8_t* out) {
  bool valid = true;
  const auto pack = [&](const char* p) {
    const __m128i n = nibbles(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), valid);
    return _mm_or_si128(_mm_slli_epi16(_mm_and_si128(n, _mm_set1_epi16(0x00ff)), 4), _mm_srli_epi16(n, 8));
  };
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(pack(in), pack(in + 16)));
  return valid;
}
#endif

// Decodes 2 * out.size() digits; true when every one was hexadecimal. The submit path of
// the node decodes about 10,000 digits per transfer, so 16 bytes go at a time where SSE2
// is there and the rest by table.
bool decode_checked(std::string_view text, std::span<std::uint8_t> out) noexcept {
  bool valid = true;
  std::size_t i = 0;
#if defined(__SSE2__)
  for (; i + 16 <= out.size(); i += 16) valid &= decode_16_bytes(text.data() + 2 * i, out.data() + i);
#endif
  int invalid = 0;
  for (; i < out.size(); ++i) {
    const int high = nibble(text[2 * i]);
    const int low = nibble(text[2 * i + 1]);
    invalid |= high | low;  // negative once any digit was not hexadecimal
    out[i] = static_cast<std::uint8_t>((high << 4) | (low & 0x0f));
  }
  return valid && invalid >= 0;
}

}  // namespace

std::string describe_byte(std::uint8_t byte) {
  if (byte >= 0x20 && byte < 0x7f) return std::string("character '") + static_cast<char>(byte) + "'";
  return std::string("byte 0x") + kDigits[byte >> 4] + kDigits[byte & 0x0f];
}

std::optional<std::string> hex_error(std::string_view text) {
  if (text.size() % 2 != 0) return "odd number of characters (" + std::to_string(text.size()) + ")";
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (nibble(text[i]) < 0)
      return "invalid " + describe_byte(static_cast<std::uint8_t>(text[i])) + " at position " + std::to_string(i);
  }
  return std::nullopt;
}

void hex_decode_into(std::string_view text, std::span<std::uint8_t> out) noexcept { decode_checked(text, out); }

std::expected<void, std::string> hex_decode_exact(std::string_view text, std::span<std::uint8_t> out) {
  if (text.size() != 2 * out.size()) {
    return std::unexpected("expected " + std::to_string(2 * out.size()) + " hexadecimal digits, got " +
                           std::to_string(text.size()));
  }
  if (!decode_checked(text, out)) return std::unexpected(hex_error(text).value_or("not hexadecimal"));
  return {};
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
