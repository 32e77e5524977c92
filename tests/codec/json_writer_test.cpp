#include "codec/json_writer.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <limits>

namespace stravine::codec {
namespace {

std::string quoted(std::string_view text) {
  std::string out;
  append_json_string(out, text);
  return out;
}

TEST(JsonString, EscapesWhatJsonRequiresAndKeepsUtf8) {
  const struct {
    std::string_view text;
    std::string_view json;
    std::string_view decoded;  // as an independent JSON parser reads it back
  } cases[] = {
      {"plain", R"("plain")", "plain"},
      {"a\"b\\c/", R"("a\"b\\c/")", "a\"b\\c/"},
      {"\n\r\t\b\f", R"("\n\r\t\b\f")", "\n\r\t\b\f"},
      {std::string_view("\x00\x01\x1f\x7f", 4), "\"\\u0000\\u0001\\u001f\x7f\"",
       std::string_view("\x00\x01\x1f\x7f", 4)},
      {"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", "\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\"",
       "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"},
      // Bytes that are not UTF-8 become U+FFFD, one per byte.
      {"a\xff"
       "b",
       "\"a\xef\xbf\xbd"
       "b\"",
       "a\xef\xbf\xbd"
       "b"},
      {"\xc3", "\"\xef\xbf\xbd\"", "\xef\xbf\xbd"},
      {"\xed\xa0\x80", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\"", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
      {"\xc0\xaf", "\"\xef\xbf\xbd\xef\xbf\xbd\"", "\xef\xbf\xbd\xef\xbf\xbd"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.json));
    const std::string json = quoted(c.text);
    EXPECT_EQ(json, c.json);
    EXPECT_EQ(nlohmann::json::parse(json).get<std::string>(), c.decoded);
  }
}

TEST(JsonWriter, WritesCompactNestedValuesWithExactIntegers) {
  std::string out;
  JsonWriter(out)
      .begin_object()
      .key("a")
      .u64(0)
      .key("b")
      .begin_array()
      .string("x")
      .u64(std::numeric_limits<std::uint64_t>::max())
      .begin_array()
      .end_array()
      .end_array()
      .key("c")
      .begin_object()
      .end_object()
      .key("d")
      .hex(std::array<std::uint8_t, 3>{0x00, 0xab, 0xff})
      .key("e")
      .begin_object()
      .key("f")
      .string("g")
      .key("h")
      .u64(18446744073709551614ull)
      .end_object()
      .end_object();
  EXPECT_EQ(out,
            R"({"a":0,"b":["x",18446744073709551615,[]],"c":{},"d":"00abff","e":{"f":"g","h":18446744073709551614}})");
  EXPECT_EQ(nlohmann::json::parse(out)["b"][1].get<std::uint64_t>(), std::numeric_limits<std::uint64_t>::max());
}

// A record layout keeps its members in the order written, also nested, and a sorted object
// inside it is still an ordinary one.
TEST(JsonWriter, WritesObjectsAsWrittenInTheCallersOrder) {
  std::string out;
  JsonWriter(out)
      .begin_object_as_written()
      .key("kdf")
      .begin_object_as_written()
      .key("algorithm")
      .string("argon2id")
      .key("version")
      .u64(19)
      .end_object()
      .key("cipher")
      .string("AA==")
      .key("extra")
      .begin_object()
      .key("a")
      .u64(1)
      .key("b")
      .u64(2)
      .end_object()
      .key("status")
      .string("success")
      .end_object();
  EXPECT_EQ(
      out, R"({"kdf":{"algorithm":"argon2id","version":19},"cipher":"AA==","extra":{"a":1,"b":2},"status":"success"})");
}

// Whole-coin amounts from atomic units: exact digits, no exponent, no trailing zeros.
TEST(JsonWriter, WritesExactDecimalsAndBooleans) {
  const std::pair<std::uint64_t, std::string_view> cases[] = {
      {0, "0"},
      {100000000, "1"},
      {50000000, "0.5"},
      {1, "0.00000001"},
      {12345678901, "123.45678901"},
      {10000000000, "100"},
      {100000010, "1.0000001"},
      {std::numeric_limits<std::uint64_t>::max(), "184467440737.09551615"},
  };
  for (const auto& [units, text] : cases) {
    std::string out;
    JsonWriter(out).begin_array().decimal(units, 8).boolean(units % 2 == 0).end_array();
    EXPECT_EQ(out, std::string("[").append(text).append(units % 2 == 0 ? ",true]" : ",false]"));
    // Read back as a number, it is the amount in coins to double precision.
    EXPECT_DOUBLE_EQ(nlohmann::json::parse(out)[0].get<double>(), static_cast<double>(units) / 1e8) << text;
  }
  std::string whole;
  append_exact_decimal(whole, 7, 0);
  EXPECT_EQ(whole, "7");
}

}  // namespace
}  // namespace stravine::codec
