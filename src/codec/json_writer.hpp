#pragma once
// Compact JSON output (no whitespace) for the replies of the engine and the node and the error envelope.
// Object members must be written in ascending byte order of their keys (the writer checks
// this in debug builds), except in objects begun with begin_object_as_written, whose members
// follow a fixed record layout.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace stravine::codec {

// Appends text as a JSON string: quotation mark, backslash and control characters
// escaped, valid UTF-8 copied as it is, and each byte that is not part of valid UTF-8
// written as U+FFFD, so that the output is valid JSON for any input.
void append_json_string(std::string& out, std::string_view text);

// Appends units / 10^scale (scale at most 19) as an exact decimal JSON number with no
// trailing zeros after the point: 100, 0.5, 0.00000001.
void append_exact_decimal(std::string& out, std::uint64_t units, unsigned scale);

class JsonWriter {
public:
  explicit JsonWriter(std::string& out) : out_(out) {}

  JsonWriter& begin_object();
  JsonWriter& begin_object_as_written();  // members in the caller's order, not sorted
  JsonWriter& end_object();
  JsonWriter& begin_array();
  JsonWriter& end_array();
  JsonWriter& key(std::string_view name);
  JsonWriter& string(std::string_view text);
  JsonWriter& hex(std::span<const std::uint8_t> bytes);  // lower-case hex digits as a string
  JsonWriter& u64(std::uint64_t value);
  JsonWriter& decimal(std::uint64_t units, unsigned scale);  // append_exact_decimal
  JsonWriter& boolean(bool value);

private:
  struct Level {
    bool first = true;
    bool sorted = true;
    std::string_view last_key;  // keys are literals of the caller
  };
  void before_value();

  std::string& out_;
  std::vector<Level> levels_;
  bool after_key_ = false;
};

}  // namespace stravine::codec
