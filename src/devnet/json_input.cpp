#include "devnet/json_input.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <array>
#include <unordered_set>
#include <vector>

#include "engine/hex.hpp"

namespace stravine::devnet {
namespace {

struct DuplicateKey {
  std::string key;
};

// nlohmann's messages begin with "[json.exception.parse_error.101] "; keep what follows.
std::string without_exception_tag(const char* what) {
  std::string_view text(what);
  if (const auto end = text.find("] "); !text.empty() && text.front() == '[' && end != std::string_view::npos) {
    text.remove_prefix(end + 2);
  }
  return std::string(text);
}

constexpr auto kNibble = [] {
  std::array<std::int8_t, 256> table{};
  table.fill(-1);
  for (int i = 0; i < 10; ++i) table['0' + i] = static_cast<std::int8_t>(i);
  for (int i = 0; i < 6; ++i) table['a' + i] = table['A' + i] = static_cast<std::int8_t>(10 + i);
  return table;
}();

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

}  // namespace

std::expected<nlohmann::json, std::string> parse_json_object(std::string_view body) {
  // Keys seen in each object that is open, innermost last.
  std::vector<std::unordered_set<std::string>> open_objects;
  const nlohmann::json::parser_callback_t reject_duplicates = [&](int, nlohmann::json::parse_event_t event,
                                                                 nlohmann::json& parsed) {
    using Event = nlohmann::json::parse_event_t;
    if (event == Event::object_start) {
      open_objects.emplace_back();
    } else if (event == Event::object_end) {
      open_objects.pop_back();
    } else if (event == Event::key && !open_objects.back().insert(parsed.get<std::string>()).second) {
      throw DuplicateKey{parsed.get<std::string>()};
    }
    return true;
  };
  try {
    nlohmann::json value = nlohmann::json::parse(body, reject_duplicates);
    if (!value.is_object()) return std::unexpected("Invalid JSON: the body must be a JSON object");
    return value;
  } catch (const DuplicateKey& duplicate) {
    return std::unexpected("Invalid JSON: duplicate key \"" + duplicate.key + "\"");
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected("Invalid JSON: " + without_exception_tag(e.what()));
  }
}

std::expected<std::string_view, std::string> string_member(const nlohmann::json& object, const char* name) {
  const auto it = object.find(name);
  if (it == object.end()) return std::unexpected(std::string("Missing field: ") + name);
  if (!it->is_string()) return std::unexpected(std::string("Field ") + name + " must be a string");
  return std::string_view(it->get_ref<const std::string&>());
}

std::expected<std::uint64_t, std::string> unsigned_member(const nlohmann::json& object, const char* name) {
  const auto it = object.find(name);
  if (it == object.end()) return std::unexpected(std::string("Missing field: ") + name);
  if (!it->is_number_unsigned()) {
    return std::unexpected(std::string("Field ") + name + " must be an unsigned 64-bit integer");
  }
  return it->get<std::uint64_t>();
}

std::expected<void, std::string> decode_hex_exact(std::string_view text, std::span<std::uint8_t> out) {
  if (text.size() != 2 * out.size()) {
    return std::unexpected("expected " + std::to_string(2 * out.size()) + " hexadecimal digits, got " +
                           std::to_string(text.size()));
  }
  // One pass decodes and validates (16 bytes at a time where SSE2 is there, the rest by
  // table): the submit path decodes about 10,000 digits per transfer. The engine's codec
  // words a failure.
  bool valid = true;
  std::size_t i = 0;
#if defined(__SSE2__)
  for (; i + 16 <= out.size(); i += 16) valid &= decode_16_bytes(text.data() + 2 * i, out.data() + i);
#endif
  int invalid = 0;
  for (; i < out.size(); ++i) {
    const int high = kNibble[static_cast<unsigned char>(text[2 * i])];
    const int low = kNibble[static_cast<unsigned char>(text[2 * i + 1])];
    invalid |= high | low;  // negative once any digit was not hexadecimal
    out[i] = static_cast<std::uint8_t>((high << 4) | (low & 0x0f));
  }
  if (invalid < 0) valid = false;
  if (!valid) return std::unexpected(engine::hex_error(text).value_or("not hexadecimal"));
  return {};
}

}  // namespace stravine::devnet
