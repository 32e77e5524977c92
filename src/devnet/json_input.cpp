#include "devnet/json_input.hpp"

#include <bit>
#include <cstring>
#include <random>
#include <vector>

#include "devnet/request_limits.hpp"

namespace stravine::devnet {

static_assert(kBodyPadding >= kJsonPadding, "request bodies keep the room the JSON reader reads past them");

namespace {

// Duplicate keys are found with a hash table whose hash is keyed per process, so that no
// body can be built to make every key collide (which would make the check quadratic).
std::uint64_t keyed_hash(std::string_view text, std::uint64_t key) {
  std::uint64_t h = key ^ (text.size() * 0x9e3779b97f4a7c15ULL);
  const auto mix = [&](std::uint64_t word) {
    h ^= word;
    h *= 0xbf58476d1ce4e5b9ULL;
    h ^= h >> 31;
    h *= 0x94d049bb133111ebULL;
    h ^= h >> 29;
  };
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + i, 8);
    mix(word);
  }
  std::uint64_t last = 0;
  std::memcpy(&last, text.data() + i, text.size() - i);
  mix(last ^ key);
  return h;
}

std::uint64_t process_key() {
  static const std::uint64_t key = [] {
    std::random_device device;
    return (std::uint64_t{device()} << 32) ^ device();
  }();
  return key;
}

// The first key that appears twice in the object, if any.
std::optional<std::string_view> duplicate_key(const simdjson::dom::object& object) {
  const std::size_t n = object.size();
  if (n < 2) return std::nullopt;
  if (n <= 16) {
    std::string_view keys[16];
    std::size_t count = 0;
    for (const auto field : object) {
      for (std::size_t i = 0; i < count; ++i) {
        if (keys[i] == field.key) return field.key;
      }
      keys[count++] = field.key;
    }
    return std::nullopt;
  }
  thread_local std::vector<std::string_view> slots;
  const std::size_t size = std::bit_ceil(2 * n);
  slots.assign(size, std::string_view{});
  std::vector<bool> used(size, false);
  const std::uint64_t key = process_key();
  for (const auto field : object) {
    std::size_t at = keyed_hash(field.key, key) & (size - 1);
    while (used[at]) {
      if (slots[at] == field.key) return field.key;
      at = (at + 1) & (size - 1);
    }
    used[at] = true;
    slots[at] = field.key;
  }
  return std::nullopt;
}

std::string quoted_for_message(std::string_view key) {
  constexpr std::size_t kShown = 64;
  std::string text(1, '"');
  text.append(key.substr(0, kShown)).append(key.size() > kShown ? "...\"" : "\"");
  return text;
}

// Walks the document once: the first key that some object holds twice, or a nesting past
// kMaxJsonDepth. simdjson's own limit bounds the parse, but it does not count empty arrays
// and objects, so the exact rule is kept here.
std::optional<std::string> structure_error(const simdjson::dom::element& value, std::size_t depth) {
  const auto too_deep = [] { return "nested deeper than " + std::to_string(kMaxJsonDepth) + " levels"; };
  if (simdjson::dom::object object; !value.get_object().get(object)) {
    if (depth > kMaxJsonDepth) return too_deep();
    if (auto key = duplicate_key(object)) return "duplicate key " + quoted_for_message(*key);
    for (const auto field : object) {
      if (auto error = structure_error(field.value, depth + 1)) return error;
    }
  } else if (simdjson::dom::array array; !value.get_array().get(array)) {
    if (depth > kMaxJsonDepth) return too_deep();
    for (const auto entry : array) {
      if (auto error = structure_error(entry, depth + 1)) return error;
    }
  }
  return std::nullopt;
}

std::string parse_error_text(simdjson::error_code error) {
  switch (error) {
    case simdjson::DEPTH_ERROR:
      return "nested deeper than " + std::to_string(kMaxJsonDepth) + " levels";
    case simdjson::CAPACITY:
      return "larger than 1 MiB";
    default:
      return simdjson::error_message(error);
  }
}

}  // namespace

std::optional<simdjson::dom::element> JsonObject::find(std::string_view name) const {
  // Keys compared unescaped ("\u0061" is "a"); simdjson's at_key compares them as written.
  for (const auto field : object_) {
    if (field.key == name) return field.value;
  }
  return std::nullopt;
}

std::expected<std::string_view, std::string> JsonObject::string(std::string_view name) const {
  const auto value = find(name);
  if (!value) return std::unexpected("Missing field: " + std::string(name));
  std::string_view text;
  if (value->get_string().get(text)) return std::unexpected("Field " + std::string(name) + " must be a string");
  return text;
}

std::expected<std::uint64_t, std::string> JsonObject::u64(std::string_view name) const {
  const auto value = find(name);
  if (!value) return std::unexpected("Missing field: " + std::string(name));
  std::uint64_t number = 0;
  // Integers only: 1.0 and 1e0 are floating-point numbers, not counts.
  if (!value->is_int64() && !value->is_uint64()) {
    return std::unexpected("Field " + std::string(name) + " must be an unsigned 64-bit integer");
  }
  if (value->get_uint64().get(number)) {
    return std::unexpected("Field " + std::string(name) + " must be an unsigned 64-bit integer");
  }
  return number;
}

std::expected<JsonObject, std::string> JsonObject::object(std::string_view name) const {
  const auto value = find(name);
  if (!value) return std::unexpected("Missing field: " + std::string(name));
  simdjson::dom::object inner;
  if (value->get_object().get(inner)) return std::unexpected("Field " + std::string(name) + " must be a JSON object");
  return JsonObject(inner);
}

std::expected<simdjson::dom::array, std::string> JsonObject::array(std::string_view name) const {
  const auto value = find(name);
  if (!value) return std::unexpected("Missing field: " + std::string(name));
  simdjson::dom::array inner;
  if (value->get_array().get(inner)) return std::unexpected("Field " + std::string(name) + " must be a JSON array");
  return inner;
}

std::expected<JsonObject, std::string> parse_json_object(std::string_view body, std::size_t spare) {
  // One parser per thread keeps its buffers between requests; its depth limit refuses
  // deeper nesting while parsing, before any of it is built.
  // simdjson counts the document itself as one level.
  constexpr std::size_t kUsualCapacity = 64 * 1024;
  thread_local simdjson::dom::parser parser = [] {
    simdjson::dom::parser p(kMaxBodyBytes);
    if (p.allocate(kUsualCapacity, kMaxJsonDepth + 1)) throw std::bad_alloc();
    return p;
  }();
  // A large body grows the parser's buffers to its size; the next small one gives that
  // memory back, so that a thread does not keep it for good.
  if (parser.capacity() > kUsualCapacity && body.size() <= kUsualCapacity) {
    if (parser.allocate(kUsualCapacity, kMaxJsonDepth + 1)) return std::unexpected("Invalid JSON: out of memory");
  }
  simdjson::dom::element document;
  if (auto error = parser.parse(body.data(), body.size(), spare < kJsonPadding).get(document)) {
    return std::unexpected("Invalid JSON: " + parse_error_text(error));
  }
  simdjson::dom::object object;
  if (document.get_object().get(object)) return std::unexpected("Invalid JSON: the body must be a JSON object");
  if (auto error = structure_error(document, 1)) return std::unexpected("Invalid JSON: " + *error);
  return JsonObject(object);
}

}  // namespace stravine::devnet
