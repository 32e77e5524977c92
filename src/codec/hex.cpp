#include "codec/hex.hpp"

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <array>

namespace stravine::codec {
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

#if defined(__x86_64__)
// The same with AVX2, 32 bytes from 64 digits at a time, where the CPU has it (checked
// once at run time: the build targets plain x86-64).
__attribute__((target("avx2"))) __m256i nibbles_avx2(__m256i digits, __m256i& invalid) {
  const __m256i decimal = _mm256_sub_epi8(digits, _mm256_set1_epi8('0'));
  const __m256i is_decimal = _mm256_cmpeq_epi8(_mm256_subs_epu8(decimal, _mm256_set1_epi8(9)), _mm256_setzero_si256());
  const __m256i letter = _mm256_sub_epi8(_mm256_or_si256(digits, _mm256_set1_epi8(0x20)), _mm256_set1_epi8('a'));
  const __m256i is_letter = _mm256_cmpeq_epi8(_mm256_subs_epu8(letter, _mm256_set1_epi8(5)), _mm256_setzero_si256());
  invalid = _mm256_or_si256(invalid, _mm256_andnot_si256(_mm256_or_si256(is_decimal, is_letter), _mm256_set1_epi8(-1)));
  return _mm256_blendv_epi8(_mm256_add_epi8(letter, _mm256_set1_epi8(10)), decimal, is_decimal);
}

__attribute__((target("avx2"))) bool decode_avx2(const char* in, std::uint8_t* out, std::size_t blocks) noexcept {
  __m256i invalid = _mm256_setzero_si256();
  // Each 16-bit lane holds a high nibble (first) and a low one: high * 16 + low.
  const __m256i weights = _mm256_set1_epi16(0x0110);
  for (std::size_t b = 0; b < blocks; ++b, in += 64, out += 32) {
    const __m256i first = nibbles_avx2(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in)), invalid);
    const __m256i second = nibbles_avx2(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 32)), invalid);
    const __m256i packed =
        _mm256_packus_epi16(_mm256_maddubs_epi16(first, weights), _mm256_maddubs_epi16(second, weights));
    // packus works within each 128-bit half: put the four 8-byte groups back in order.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_permute4x64_epi64(packed, 0xd8));
  }
  return _mm256_testz_si256(invalid, invalid);
}

// Asked at static initialisation, which may come before the compiler's own CPU probe.
const bool kHasAvx2 = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
}();
#endif

// Decodes 2 * out.size() digits; true when every one was hexadecimal. The submit path of
// the node decodes about 10,000 digits per transfer (a new sender's key alone 5,972), so
// 32 bytes go at a time where AVX2 is there, then 16 with SSE2, and the rest by table.
bool decode_checked(std::string_view text, std::span<std::uint8_t> out) noexcept {
  bool valid = true;
  std::size_t i = 0;
#if defined(__x86_64__)
  if (kHasAvx2 && out.size() >= 32) {
    valid = decode_avx2(text.data(), out.data(), out.size() / 32);
    i = out.size() / 32 * 32;
  }
#endif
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

}  // namespace stravine::codec
