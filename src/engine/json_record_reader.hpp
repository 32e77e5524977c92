#pragma once
// A strict JSON reader for the engine's flat request records. A record is read either
// from an object (members by name, any order, unknown members skipped whatever valid
// JSON they hold, duplicates refused) or from an array (values by position). Every
// message ends with the line and column (1-based, in bytes) where the problem was found,
// and never repeats text from the input.
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/secret_text.hpp"

namespace stravine::engine {

enum class FieldType {
  text,        // a JSON string
  u64,         // a non-negative integer without fraction or exponent, at most 2^64 - 1
  text_array,  // an array of strings, any length
};

struct FieldSpec {
  std::string_view name;
  FieldType type;
};

// Holds SecretText for text, std::uint64_t for u64, std::vector<SecretText> for text_array.
using FieldValue = std::variant<SecretText, std::uint64_t, std::vector<SecretText>>;

// On success every field is set, in the order of `fields`. `record_name` is used in messages.
[[nodiscard]] std::expected<std::vector<FieldValue>, std::string> read_json_record(std::span<const std::uint8_t> body,
                                                                     std::string_view record_name,
                                                                     std::span<const FieldSpec> fields);

}  // namespace stravine::engine
