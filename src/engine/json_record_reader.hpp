#pragma once
// A strict JSON reader for the engine's request records. A record is read either from an
// object (members by name, any order, unknown members skipped whatever valid JSON they hold,
// duplicates refused) or from an array (values by position); a record nested in a field is
// always an object. Every message ends with the line and column (1-based, in bytes) where the
// problem was found, and never repeats text from the input.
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
  record,      // an object read by the same rules with its FieldSpec's `members`
};

struct FieldSpec {
  std::string_view name;
  FieldType type;
  std::span<const FieldSpec> members = {};  // record only
};

struct FieldRecord;

// Holds SecretText for text, std::uint64_t for u64, std::vector<SecretText> for text_array and
// FieldRecord for record.
using FieldValue = std::variant<SecretText, std::uint64_t, std::vector<SecretText>, FieldRecord>;

// A nested record's values, in the order of its FieldSpec's `members`.
struct FieldRecord {
  std::vector<FieldValue> values;
};

// On success every field is set, in the order of `fields`. `record_name` is used in messages.
[[nodiscard]] std::expected<std::vector<FieldValue>, std::string> read_json_record(std::span<const std::uint8_t> body,
                                                                                   std::string_view record_name,
                                                                                   std::span<const FieldSpec> fields);

}  // namespace stravine::engine
