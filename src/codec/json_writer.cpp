#include "codec/json_writer.hpp"

#include <cassert>
#include <charconv>

#include "codec/hex.hpp"
#include "codec/utf8.hpp"

namespace stravine::codec {

void append_json_string(std::string& out, std::string_view text) {
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  out.push_back('"');
  for (std::size_t i = 0; i < bytes.size();) {
    const std::uint8_t b = bytes[i];
    switch (b) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      default:
        if (b < 0x20) {
          out += "\\u00";
          hex_append(out, bytes.subspan(i, 1));
        } else if (b < 0x80) {
          out.push_back(static_cast<char>(b));
        } else if (const std::size_t n = utf8_sequence_length(bytes, i); n != 0) {
          out.append(text.substr(i, n));
          i += n;
          continue;
        } else {
          out += "\xef\xbf\xbd";  // U+FFFD REPLACEMENT CHARACTER
        }
    }
    ++i;
  }
  out.push_back('"');
}

void append_exact_decimal(std::string& out, std::uint64_t units, unsigned scale) {
  std::uint64_t divisor = 1;
  for (unsigned i = 0; i < scale; ++i) divisor *= 10;
  char digits[24];
  out.append(digits, std::to_chars(digits, digits + sizeof digits, units / divisor).ptr);
  std::uint64_t fraction = units % divisor;
  if (fraction == 0) return;
  unsigned places = scale;
  while (fraction % 10 == 0) {
    fraction /= 10;
    --places;
  }
  const auto end = std::to_chars(digits, digits + sizeof digits, fraction).ptr;
  out.push_back('.');
  out.append(places - static_cast<unsigned>(end - digits), '0');
  out.append(digits, end);
}

void JsonWriter::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (!levels_.empty()) {
    if (!levels_.back().first) out_.push_back(',');
    levels_.back().first = false;
  }
}

JsonWriter& JsonWriter::begin_object() {
  before_value();
  out_.push_back('{');
  levels_.push_back({});
  return *this;
}

JsonWriter& JsonWriter::begin_object_as_written() {
  begin_object();
  levels_.back().sorted = false;
  return *this;
}

JsonWriter& JsonWriter::end_object() {
  levels_.pop_back();
  out_.push_back('}');
  return *this;
}

JsonWriter& JsonWriter::begin_array() {
  before_value();
  out_.push_back('[');
  levels_.push_back({});
  return *this;
}

JsonWriter& JsonWriter::end_array() {
  levels_.pop_back();
  out_.push_back(']');
  return *this;
}

JsonWriter& JsonWriter::key(std::string_view name) {
  assert(!levels_.empty() && (levels_.back().first || !levels_.back().sorted || levels_.back().last_key < name));
  before_value();
  levels_.back().last_key = name;
  append_json_string(out_, name);
  out_.push_back(':');
  after_key_ = true;
  return *this;
}

JsonWriter& JsonWriter::string(std::string_view text) {
  before_value();
  append_json_string(out_, text);
  return *this;
}

JsonWriter& JsonWriter::hex(std::span<const std::uint8_t> bytes) {
  before_value();
  out_.push_back('"');
  hex_append(out_, bytes);
  out_.push_back('"');
  return *this;
}

JsonWriter& JsonWriter::u64(std::uint64_t value) {
  before_value();
  char digits[20];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out_.append(digits, end);
  return *this;
}

JsonWriter& JsonWriter::decimal(std::uint64_t units, unsigned scale) {
  before_value();
  append_exact_decimal(out_, units, scale);
  return *this;
}

JsonWriter& JsonWriter::boolean(bool value) {
  before_value();
  out_.append(value ? "true" : "false");
  return *this;
}

}  // namespace stravine::codec
