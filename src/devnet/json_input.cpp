#include "devnet/json_input.hpp"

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

std::expected<void, std::string> decode_hex_exact(std::string_view text, std::string_view name,
                                                  std::span<std::uint8_t> out) {
  const std::string prefix = "Invalid " + std::string(name) + ": ";
  if (text.size() != 2 * out.size()) {
    return std::unexpected(prefix + "expected " + std::to_string(2 * out.size()) + " hexadecimal digits, got " +
                           std::to_string(text.size()));
  }
  if (auto error = engine::hex_error(text)) return std::unexpected(prefix + *error);
  engine::hex_decode_into(text, out);
  return {};
}

}  // namespace stravine::devnet
