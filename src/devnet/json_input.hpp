#pragma once
// The one reader of the node's request bodies (simdjson): one JSON object at the top, no
// object holding a key twice, at most kMaxJsonDepth levels of nesting, and typed members
// whose messages name the member. Its cost is linear in the body: for the largest body
// the HTTP server lets through (kMaxBodyBytes), a few milliseconds whatever it holds.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <simdjson.h>

namespace stravine::devnet {

// The deepest request, the verify request, nests three levels: body, artifact, statement.
inline constexpr std::size_t kMaxJsonDepth = 3;

// A JSON object of a body read by parse_json_object. It refers to the reading thread's
// parser, so it lives only until that thread reads the next body.
class JsonObject {
public:
  explicit JsonObject(simdjson::dom::object object) : object_(object) {}

  // The member, or nothing when the object has none of that name.
  std::optional<simdjson::dom::element> find(std::string_view name) const;

  // Messages: "Missing field: NAME", "Field NAME must be a string" / "... an unsigned
  // 64-bit integer" / "... a JSON object" / "... a JSON array".
  std::expected<std::string_view, std::string> string(std::string_view name) const;
  std::expected<std::uint64_t, std::string> u64(std::string_view name) const;
  std::expected<JsonObject, std::string> object(std::string_view name) const;
  std::expected<simdjson::dom::array, std::string> array(std::string_view name) const;

  const simdjson::dom::object& raw() const { return object_; }

private:
  simdjson::dom::object object_;
};

// simdjson reads up to this many bytes past the end of the text it parses.
inline constexpr std::size_t kJsonPadding = simdjson::SIMDJSON_PADDING;

// Parses a body that must be a JSON object; messages start with "Invalid JSON: ".
// `spare` says how many bytes after the body belong to its buffer and may be read: with
// kJsonPadding or more the body is parsed where it lies, else it is copied first.
std::expected<JsonObject, std::string> parse_json_object(std::string_view body, std::size_t spare = 0);

}  // namespace stravine::devnet
