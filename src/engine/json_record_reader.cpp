#include "engine/json_record_reader.hpp"

#include <optional>

#include "codec/hex.hpp"
#include "codec/utf8.hpp"

namespace stravine::engine {
namespace {

struct Failure {
  std::string message;
  std::size_t offset;  // byte offset where the problem was found
};

template <class T>
using Result = std::expected<T, Failure>;

// One slot per field, empty until the field has been read.
using Slot = std::optional<FieldValue>;

class Reader {
public:
  explicit Reader(std::span<const std::uint8_t> body) : body_(body) {}

  Result<std::vector<FieldValue>> read_record(std::string_view record_name, std::span<const FieldSpec> fields) {
    std::vector<Slot> slots(fields.size());
    skip_whitespace();
    Result<void> read;
    if (peek() == '{') {
      read = read_object(fields, slots);
    } else if (peek() == '[') {
      read = read_array(record_name, fields, slots);
    } else {
      const std::size_t start = pos_;
      auto kind = value_kind();
      if (!kind) return std::unexpected(kind.error());
      return fail(start,
                  "invalid type: expected " + std::string(record_name) + " as an object or an array, found " + *kind);
    }
    if (!read) return std::unexpected(read.error());
    skip_whitespace();
    if (!at_end()) return fail(pos_, "trailing characters after the JSON value: " + found(pos_));

    std::vector<FieldValue> values;
    values.reserve(slots.size());
    for (auto& slot : slots) values.push_back(std::move(*slot));
    return values;
  }

private:
  static Result<void> ok() { return {}; }
  static std::unexpected<Failure> fail(std::size_t offset, std::string message) {
    return std::unexpected(Failure{std::move(message), offset});
  }

  bool at_end() const noexcept { return pos_ >= body_.size(); }
  int peek() const noexcept { return at_end() ? -1 : body_[pos_]; }

  // What stands at offset, for messages.
  std::string found(std::size_t offset) const {
    return offset >= body_.size() ? "end of input" : codec::describe_byte(body_[offset]);
  }

  Result<void> expect(char c, std::string_view what) {
    skip_whitespace();
    if (peek() != static_cast<unsigned char>(c))
      return fail(pos_, "expected " + std::string(what) + ", found " + found(pos_));
    ++pos_;
    return ok();
  }

  void skip_whitespace() noexcept {
    while (!at_end()) {
      const std::uint8_t b = body_[pos_];
      if (b != ' ' && b != '\t' && b != '\n' && b != '\r') break;
      ++pos_;
    }
  }

  // ---- records -------------------------------------------------------------------

  Result<void> read_object(std::span<const FieldSpec> fields, std::vector<Slot>& slots) {
    ++pos_;  // '{'
    skip_whitespace();
    if (peek() == '}') {
      ++pos_;
      return check_complete(pos_ - 1, fields, slots);
    }
    for (;;) {
      skip_whitespace();
      const std::size_t key_start = pos_;
      if (peek() != '"') return fail(pos_, "expected a member name in double quotes, found " + found(pos_));
      SecretText key;
      if (auto r = read_string(&key); !r) return r;
      if (auto r = expect(':', "':' after a member name"); !r) return r;
      skip_whitespace();

      std::size_t index = 0;
      while (index < fields.size() && fields[index].name != key.view()) ++index;
      if (index == fields.size()) {
        if (auto r = skip_value(); !r) return r;
      } else if (slots[index]) {
        return fail(key_start, "duplicate field `" + std::string(fields[index].name) + "`");
      } else {
        auto value = read_field(fields[index]);
        if (!value) return std::unexpected(value.error());
        slots[index] = std::move(*value);
      }

      skip_whitespace();
      if (peek() == ',') {
        ++pos_;
        continue;
      }
      if (peek() == '}') {
        ++pos_;
        return check_complete(pos_ - 1, fields, slots);
      }
      return fail(pos_, "expected ',' or '}' after an object member, found " + found(pos_));
    }
  }

  Result<void> check_complete(std::size_t close_offset, std::span<const FieldSpec> fields,
                              const std::vector<Slot>& slots) const {
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (!slots[i]) return fail(close_offset, "missing field `" + std::string(fields[i].name) + "`");
    }
    return ok();
  }

  Result<void> read_array(std::string_view record_name, std::span<const FieldSpec> fields, std::vector<Slot>& slots) {
    ++pos_;  // '['
    const std::string expected_count = std::string(record_name) + " with " + std::to_string(fields.size()) + " fields";
    std::size_t count = 0;
    skip_whitespace();
    if (peek() != ']') {
      for (;;) {
        skip_whitespace();
        if (count == fields.size()) {
          const std::size_t extra = pos_;
          if (auto kind = value_kind(); !kind) return std::unexpected(kind.error());
          return fail(extra, "too many elements: expected " + expected_count);
        }
        auto value = read_field(fields[count]);
        if (!value) return std::unexpected(value.error());
        slots[count++] = std::move(*value);

        skip_whitespace();
        if (peek() == ',') {
          ++pos_;
          continue;
        }
        if (peek() == ']') break;
        return fail(pos_, "expected ',' or ']' after an array element, found " + found(pos_));
      }
    }
    ++pos_;  // ']'
    if (count < fields.size()) {
      return fail(pos_ - 1, "too few elements (" + std::to_string(count) + "): expected " + expected_count);
    }
    return ok();
  }

  // ---- typed field values ------------------------------------------------------------

  Result<FieldValue> read_field(const FieldSpec& field) {
    const std::size_t start = pos_;
    const std::string name = std::string(1, '`').append(field.name).append(1, '`');
    switch (field.type) {
      case FieldType::text: {
        if (peek() != '"') return type_mismatch(start, "invalid type for field " + name + ": expected a string");
        SecretText text;
        if (auto r = read_string(&text); !r) return std::unexpected(r.error());
        return FieldValue(std::move(text));
      }
      case FieldType::u64: {
        const int c = peek();
        if (c != '-' && !(c >= '0' && c <= '9')) {
          return type_mismatch(start, "invalid type for field " + name + ": expected an unsigned 64-bit integer");
        }
        return read_u64(name);
      }
      case FieldType::record: {
        if (peek() != '{') return type_mismatch(start, "invalid type for field " + name + ": expected an object");
        std::vector<Slot> slots(field.members.size());
        if (auto r = read_object(field.members, slots); !r) return std::unexpected(r.error());
        FieldRecord record;
        record.values.reserve(slots.size());
        for (auto& slot : slots) record.values.push_back(std::move(*slot));
        return FieldValue(std::move(record));
      }
      case FieldType::text_array: {
        if (peek() != '[')
          return type_mismatch(start, "invalid type for field " + name + ": expected an array of strings");
        ++pos_;
        std::vector<SecretText> items;
        skip_whitespace();
        if (peek() == ']') {
          ++pos_;
          return FieldValue(std::move(items));
        }
        for (;;) {
          skip_whitespace();
          if (peek() != '"') {
            return type_mismatch(pos_, "invalid type for an element of field " + name + ": expected a string");
          }
          SecretText text;
          if (auto r = read_string(&text); !r) return std::unexpected(r.error());
          items.push_back(std::move(text));
          skip_whitespace();
          if (peek() == ',') {
            ++pos_;
            continue;
          }
          if (peek() == ']') {
            ++pos_;
            return FieldValue(std::move(items));
          }
          return fail(pos_, "expected ',' or ']' after an array element, found " + found(pos_));
        }
      }
    }
    return fail(start, "unsupported field type");
  }

  // The value at start is of the wrong type: name what it is, or report why it is no value.
  std::unexpected<Failure> type_mismatch(std::size_t start, std::string message) {
    auto kind = value_kind();
    if (!kind) return std::unexpected(kind.error());
    return fail(start, message + ", found " + *kind);
  }

  // Names the value that starts here ("a string", ...); literals are checked whole.
  Result<std::string> value_kind() {
    switch (peek()) {
      case '"':
        return "a string";
      case '{':
        return "an object";
      case '[':
        return "an array";
      case 't':
      case 'f':
        if (auto r = read_literal(); !r) return std::unexpected(r.error());
        return "a boolean";
      case 'n':
        if (auto r = read_literal(); !r) return std::unexpected(r.error());
        return "null";
      default:
        if (peek() == '-' || (peek() >= '0' && peek() <= '9')) return "a number";
        return fail(pos_, "expected a JSON value, found " + found(pos_));
    }
  }

  Result<FieldValue> read_u64(const std::string& name) {
    const std::size_t start = pos_;
    auto shape = read_number();
    if (!shape) return std::unexpected(shape.error());
    const std::string problem = "invalid value for field " + name + ": expected an unsigned 64-bit integer, found ";
    if (shape->negative) return fail(start, problem + "a negative number");
    if (shape->fraction_or_exponent) return fail(start, problem + "a number with a fraction or an exponent");
    std::uint64_t value = 0;
    for (std::size_t i = start; i < pos_; ++i) {
      const std::uint64_t digit = body_[i] - '0';
      if (value > (UINT64_MAX - digit) / 10) return fail(start, problem + "a number above 18446744073709551615");
      value = value * 10 + digit;
    }
    return FieldValue(value);
  }

  // ---- JSON grammar ------------------------------------------------------------------

  struct NumberShape {
    bool negative = false;
    bool fraction_or_exponent = false;
  };

  // -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
  Result<NumberShape> read_number() {
    NumberShape shape;
    auto digits = [this]() -> Result<void> {
      if (!(peek() >= '0' && peek() <= '9'))
        return fail(pos_, "invalid number: expected a digit, found " + found(pos_));
      while (peek() >= '0' && peek() <= '9') ++pos_;
      return ok();
    };
    if (peek() == '-') {
      shape.negative = true;
      ++pos_;
    }
    if (peek() == '0') {
      ++pos_;
    } else if (auto r = digits(); !r) {
      return std::unexpected(r.error());
    }
    if (peek() == '.') {
      shape.fraction_or_exponent = true;
      ++pos_;
      if (auto r = digits(); !r) return std::unexpected(r.error());
    }
    if (peek() == 'e' || peek() == 'E') {
      shape.fraction_or_exponent = true;
      ++pos_;
      if (peek() == '+' || peek() == '-') ++pos_;
      if (auto r = digits(); !r) return std::unexpected(r.error());
    }
    return shape;
  }

  Result<void> read_literal() {
    for (std::string_view word : {"true", "false", "null"}) {
      if (body_.size() - pos_ >= word.size() &&
          std::string_view(reinterpret_cast<const char*>(body_.data() + pos_), word.size()) == word) {
        pos_ += word.size();
        return ok();
      }
    }
    return fail(pos_, "invalid literal: expected true, false or null");
  }

  static void append_utf8(SecretText* out, std::uint32_t code_point) {
    if (out == nullptr) return;
    if (code_point < 0x80) {
      out->push_back(static_cast<char>(code_point));
    } else if (code_point < 0x800) {
      out->push_back(static_cast<char>(0xc0 | (code_point >> 6)));
      out->push_back(static_cast<char>(0x80 | (code_point & 0x3f)));
    } else if (code_point < 0x10000) {
      out->push_back(static_cast<char>(0xe0 | (code_point >> 12)));
      out->push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3f)));
      out->push_back(static_cast<char>(0x80 | (code_point & 0x3f)));
    } else {
      out->push_back(static_cast<char>(0xf0 | (code_point >> 18)));
      out->push_back(static_cast<char>(0x80 | ((code_point >> 12) & 0x3f)));
      out->push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3f)));
      out->push_back(static_cast<char>(0x80 | (code_point & 0x3f)));
    }
  }

  // Four hex digits of a \u escape.
  Result<std::uint32_t> read_escape_unit(std::size_t escape_start) {
    std::uint32_t unit = 0;
    for (int i = 0; i < 4; ++i) {
      const int c = peek();
      int v = -1;
      if (c >= '0' && c <= '9')
        v = c - '0';
      else if (c >= 'a' && c <= 'f')
        v = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F')
        v = c - 'A' + 10;
      if (v < 0) return fail(escape_start, "invalid \\u escape: expected four hexadecimal digits");
      unit = unit << 4 | static_cast<std::uint32_t>(v);
      ++pos_;
    }
    return unit;
  }

  // Reads a string at pos_ ('"'); decodes it into out unless out is null.
  Result<void> read_string(SecretText* out) {
    const std::size_t start = pos_;
    ++pos_;
    for (;;) {
      if (at_end()) return fail(start, "unterminated string");
      const std::uint8_t b = body_[pos_];
      if (b == '"') {
        ++pos_;
        return ok();
      }
      if (b < 0x20) return fail(pos_, "control character " + found(pos_) + " in a string must be escaped");
      if (b >= 0x80) {
        const std::size_t n = codec::utf8_sequence_length(body_, pos_);
        if (n == 0) return fail(pos_, "invalid UTF-8 in a string: " + found(pos_));
        for (std::size_t i = 0; i < n; ++i) {
          if (out != nullptr) out->push_back(static_cast<char>(body_[pos_ + i]));
        }
        pos_ += n;
        continue;
      }
      if (b != '\\') {
        if (out != nullptr) out->push_back(static_cast<char>(b));
        ++pos_;
        continue;
      }
      const std::size_t escape_start = pos_;
      ++pos_;
      const int e = peek();
      char plain = 0;
      switch (e) {
        case '"':
          plain = '"';
          break;
        case '\\':
          plain = '\\';
          break;
        case '/':
          plain = '/';
          break;
        case 'b':
          plain = '\b';
          break;
        case 'f':
          plain = '\f';
          break;
        case 'n':
          plain = '\n';
          break;
        case 'r':
          plain = '\r';
          break;
        case 't':
          plain = '\t';
          break;
        case 'u':
          break;
        default:
          return fail(escape_start, "invalid escape sequence: backslash followed by " + found(pos_));
      }
      ++pos_;
      if (e != 'u') {
        if (out != nullptr) out->push_back(plain);
        continue;
      }
      auto unit = read_escape_unit(escape_start);
      if (!unit) return std::unexpected(unit.error());
      std::uint32_t code_point = *unit;
      if (code_point >= 0xdc00 && code_point <= 0xdfff) {
        return fail(escape_start, "invalid \\u escape: unpaired low surrogate");
      }
      if (code_point >= 0xd800 && code_point <= 0xdbff) {
        if (peek() != '\\' || pos_ + 1 >= body_.size() || body_[pos_ + 1] != 'u') {
          return fail(escape_start, "invalid \\u escape: high surrogate without a low surrogate");
        }
        const std::size_t low_start = pos_;
        pos_ += 2;
        auto low = read_escape_unit(low_start);
        if (!low) return std::unexpected(low.error());
        if (*low < 0xdc00 || *low > 0xdfff) {
          return fail(escape_start, "invalid \\u escape: high surrogate without a low surrogate");
        }
        code_point = 0x10000 + ((code_point - 0xd800) << 10) + (*low - 0xdc00);
      }
      append_utf8(out, code_point);
    }
  }

  // Skips one complete value of any kind, however deeply nested, without recursion.
  Result<void> skip_value() {
    std::vector<char> closers;
    for (;;) {
      skip_whitespace();
      bool opened = false;
      switch (peek()) {
        case '{':
        case '[': {
          const char closer = peek() == '{' ? '}' : ']';
          ++pos_;
          skip_whitespace();
          if (peek() == static_cast<unsigned char>(closer)) {
            ++pos_;
          } else {
            closers.push_back(closer);
            if (closer == '}') {
              if (auto r = skip_member_name(); !r) return r;
            }
            opened = true;
          }
          break;
        }
        case '"':
          if (auto r = read_string(nullptr); !r) return r;
          break;
        case 't':
        case 'f':
        case 'n':
          if (auto r = read_literal(); !r) return r;
          break;
        default:
          if (peek() == '-' || (peek() >= '0' && peek() <= '9')) {
            if (auto r = read_number(); !r) return std::unexpected(r.error());
            break;
          }
          return fail(pos_, "expected a JSON value, found " + found(pos_));
      }
      if (opened) continue;  // the new container's first value comes next

      // A value is complete: close finished containers until one continues with ','.
      for (;;) {
        if (closers.empty()) return ok();
        skip_whitespace();
        if (peek() == ',') {
          ++pos_;
          if (closers.back() == '}') {
            if (auto r = skip_member_name(); !r) return r;
          }
          break;
        }
        if (peek() == static_cast<unsigned char>(closers.back())) {
          ++pos_;
          closers.pop_back();
          continue;
        }
        return fail(pos_, std::string("expected ',' or '") + closers.back() + "', found " + found(pos_));
      }
    }
  }

  Result<void> skip_member_name() {
    skip_whitespace();
    if (peek() != '"') return fail(pos_, "expected a member name in double quotes, found " + found(pos_));
    if (auto r = read_string(nullptr); !r) return r;
    return expect(':', "':' after a member name");
  }

  std::span<const std::uint8_t> body_;
  std::size_t pos_ = 0;
};

std::string with_position(std::span<const std::uint8_t> body, const Failure& failure) {
  std::size_t line = 1, column = 1;
  for (std::size_t i = 0; i < failure.offset && i < body.size(); ++i) {
    if (body[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  return failure.message + " at line " + std::to_string(line) + ", column " + std::to_string(column);
}

}  // namespace

std::expected<std::vector<FieldValue>, std::string> read_json_record(std::span<const std::uint8_t> body,
                                                                     std::string_view record_name,
                                                                     std::span<const FieldSpec> fields) {
  Reader reader(body);
  auto values = reader.read_record(record_name, fields);
  if (!values) return std::unexpected(with_position(body, values.error()));
  return std::move(*values);
}

}  // namespace stravine::engine
