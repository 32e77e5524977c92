#pragma once
// Strict reading of request bodies: one JSON object, no duplicate keys, typed members
// with messages that name the member.
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace stravine::devnet {

// Parses a body that must be a JSON object; messages start with "Invalid JSON: ".
std::expected<nlohmann::json, std::string> parse_json_object(std::string_view body);

// The member `name` of an object as text / as an unsigned 64-bit integer.
std::expected<std::string_view, std::string> string_member(const nlohmann::json& object, const char* name);
std::expected<std::uint64_t, std::string> unsigned_member(const nlohmann::json& object, const char* name);

// Decodes hexadecimal text of exactly out.size() bytes (either letter case) into out; the
// message says what is wrong with the text, and callers put the member's name before it.
std::expected<void, std::string> decode_hex_exact(std::string_view text, std::span<std::uint8_t> out);

}  // namespace stravine::devnet
