#include "engine/request_records.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "test_support.hpp"

namespace stravine::engine {
namespace {

std::span<const std::uint8_t> bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string repeat(std::string_view unit, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += unit;
  return out;
}

// A complete CreateTransferParams object with one member replaced.
std::string transfer_body(std::string_view member, std::string_view value) {
  const std::pair<std::string_view, std::string> members[] = {
      {"seed_hex", "\"" + repeat("11", 32) + "\""},
      {"input_value", "5"},
      {"input_blinding_hex", "\"" + repeat("22", 32) + "\""},
      {"spending_secret_hex", "\"" + repeat("33", 32) + "\""},
      {"recipient_address", "\"" + repeat("44", 32) + "\""},
      {"amount", "3"},
      {"fee", "1"},
      {"anchor_hex", "\"" + repeat("55", 32) + "\""},
      {"merkle_leaf_index", "7"},
      {"merkle_siblings_hex", "[]"},
  };
  std::string body = "{";
  for (const auto& [name, default_value] : members) {
    if (body.size() > 1) body += ",";
    body.append("\"").append(name).append("\":").append(name == member ? value : std::string_view(default_value));
  }
  return body + "}";
}

TEST(SignRequestReading, AcceptsObjectAndArrayForms) {
  const struct {
    const char* name;
    std::string body;
    std::string seed, digest;
  } cases[] = {
      {"object", R"({"seed_hex":"aa","digest_hex":"bb"})", "aa", "bb"},
      {"members in any order", R"({"digest_hex":"bb","seed_hex":"aa"})", "aa", "bb"},
      {"unknown members of any shape skipped",
       R"({"x":[1,{"y":[[],{},"s",-1.5e3,true,false,null]}],"seed_hex":"aa","Seed_hex":7,"digest_hex":"bb","z":{}})",
       "aa", "bb"},
      {"array form", R"(["aa","bb"])", "aa", "bb"},
      {"whitespace around and inside", " \t\r\n{ \"seed_hex\" : \"aa\" ,\n\"digest_hex\":\"bb\" }\n", "aa", "bb"},
      {"escapes decoded", R"({"seed_hex":"\u0061\u0041\/\"\\","digest_hex":"\ud83d\ude00\u00e9\n"})", "aA/\"\\",
       "\xf0\x9f\x98\x80\xc3\xa9\n"},
      {"raw UTF-8 kept", "{\"seed_hex\":\"\xc3\xa9\xe2\x82\xac\",\"digest_hex\":\"\xf0\x90\x80\x80\"}",
       "\xc3\xa9\xe2\x82\xac", "\xf0\x90\x80\x80"},
      {"deeply nested unknown member",
       "{\"deep\":" + repeat("[", 100000) + repeat("]", 100000) + ",\"seed_hex\":\"aa\",\"digest_hex\":\"bb\"}", "aa",
       "bb"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto request = read_sign_request(bytes(c.body));
    ASSERT_TRUE(request.has_value()) << request.error();
    EXPECT_EQ(request->seed_hex.view(), c.seed);
    EXPECT_EQ(request->digest_hex.view(), c.digest);
  }
}

TEST(SignRequestReading, RejectsWithReaderMessageAndPosition) {
  const struct {
    std::string body;
    std::string message;
  } cases[] = {
      {"", "expected a JSON value, found end of input at line 1, column 1"},
      {"  \n ", "expected a JSON value, found end of input at line 2, column 2"},
      {R"({"seed_hex":"a","seed_hex":"a"})", "duplicate field `seed_hex` at line 1, column 17"},
      {"{\n  \"seed_hex\": \"a\",\n  \"seed_hex\": \"b\"\n}", "duplicate field `seed_hex` at line 3, column 3"},
      {R"({"seed_hex":"a"})", "missing field `digest_hex` at line 1, column 16"},
      {R"({})", "missing field `seed_hex` at line 1, column 2"},
      {R"(["a"])", "too few elements (1): expected SignRequest with 2 fields at line 1, column 5"},
      {R"([])", "too few elements (0): expected SignRequest with 2 fields at line 1, column 2"},
      {R"(["a","b","c"])", "too many elements: expected SignRequest with 2 fields at line 1, column 10"},
      {R"("ab")", "invalid type: expected SignRequest as an object or an array, found a string at line 1, column 1"},
      {"12", "invalid type: expected SignRequest as an object or an array, found a number at line 1, column 1"},
      {"null", "invalid type: expected SignRequest as an object or an array, found null at line 1, column 1"},
      {" true", "invalid type: expected SignRequest as an object or an array, found a boolean at line 1, column 2"},
      {R"({"seed_hex":1,"digest_hex":"b"})",
       "invalid type for field `seed_hex`: expected a string, found a number at line 1, column 13"},
      {R"({"seed_hex":null,"digest_hex":"b"})",
       "invalid type for field `seed_hex`: expected a string, found null at line 1, column 13"},
      {R"(["a",["b"]])", "invalid type for field `digest_hex`: expected a string, found an array at line 1, column 6"},
      {R"({"seed_hex":"a","digest_hex":"b"} x)",
       "trailing characters after the JSON value: character 'x' at line 1, column 35"},
      {R"({"seed_hex":"a","digest_hex":"b"}{})",
       "trailing characters after the JSON value: character '{' at line 1, column 34"},
      {"\xef\xbb\xbf{}", "expected a JSON value, found byte 0xef at line 1, column 1"},
      {R"({"seed_hex":"a",})", "expected a member name in double quotes, found character '}' at line 1, column 17"},
      {R"({"seed_hex" "a"})", "expected ':' after a member name, found character '\"' at line 1, column 13"},
      {R"({"seed_hex":"a" "digest_hex":"b"})",
       "expected ',' or '}' after an object member, found character '\"' at line 1, column 17"},
      {R"(["a","b",])", "expected a JSON value, found character ']' at line 1, column 10"},
      {R"({"seed_hex":"a)", "unterminated string at line 1, column 13"},
      {"{\"seed_hex\":\"a\nb\"}", "control character byte 0x0a in a string must be escaped at line 1, column 15"},
      {"{\"seed_hex\":\"\xff\"}", "invalid UTF-8 in a string: byte 0xff at line 1, column 14"},
      {"{\"seed_hex\":\"\xed\xa0\x80\"}", "invalid UTF-8 in a string: byte 0xed at line 1, column 14"},
      {"{\"seed_hex\":\"\xc3\"}", "invalid UTF-8 in a string: byte 0xc3 at line 1, column 14"},
      {R"({"seed_hex":"\x"})", "invalid escape sequence: backslash followed by character 'x' at line 1, column 14"},
      {R"({"seed_hex":"\u12g4"})", "invalid \\u escape: expected four hexadecimal digits at line 1, column 14"},
      {R"({"seed_hex":"\udc00"})", "invalid \\u escape: unpaired low surrogate at line 1, column 14"},
      {R"({"seed_hex":"\ud800x"})", "invalid \\u escape: high surrogate without a low surrogate at line 1, column 14"},
      {R"({"x":[1,2,}"seed_hex":"a"})", "expected a JSON value, found character '}' at line 1, column 11"},
      {R"({"x":{"a" 1}})", "expected ':' after a member name, found character '1' at line 1, column 11"},
      {R"({"x":[1 2]})", "expected ',' or ']', found character '2' at line 1, column 9"},
      {R"({"x":tru})", "invalid literal: expected true, false or null at line 1, column 6"},
      {R"({"x":-})", "invalid number: expected a digit, found character '}' at line 1, column 7"},
      {"{\"x\":" + repeat("[", 5000), "expected a JSON value, found end of input at line 1, column 5006"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body.substr(0, 60));
    const auto request = read_sign_request(bytes(c.body));
    ASSERT_FALSE(request.has_value());
    EXPECT_EQ(request.error(), "Invalid JSON: " + c.message);
  }
}

TEST(CreateTransferParamsReading, ReadsEveryFieldInBothForms) {
  const std::string array_body = "[\"" + repeat("11", 32) + "\",5,\"" + repeat("22", 32) + "\",\"" + repeat("33", 32) +
                                 "\",\"" + repeat("44", 32) + "\",3,1,\"" + repeat("55", 32) + "\",7,[\"x\",\"y\"]]";
  for (const std::string& body : {transfer_body("merkle_siblings_hex", R"(["x","y"])"), array_body}) {
    const auto params = read_create_transfer_params(bytes(body));
    ASSERT_TRUE(params.has_value()) << params.error();
    EXPECT_EQ(params->seed_hex.view(), repeat("11", 32));
    EXPECT_EQ(params->input_value, 5u);
    EXPECT_EQ(params->input_blinding_hex.view(), repeat("22", 32));
    EXPECT_EQ(params->spending_secret_hex.view(), repeat("33", 32));
    EXPECT_EQ(params->recipient_address.view(), repeat("44", 32));
    EXPECT_EQ(params->amount, 3u);
    EXPECT_EQ(params->fee, 1u);
    EXPECT_EQ(params->anchor_hex.view(), repeat("55", 32));
    EXPECT_EQ(params->merkle_leaf_index, 7u);
    ASSERT_EQ(params->merkle_siblings_hex.size(), 2u);
    EXPECT_EQ(params->merkle_siblings_hex[1].view(), "y");
  }

  const auto short_array = read_create_transfer_params(bytes(R"(["a",1])"));
  ASSERT_FALSE(short_array.has_value());
  EXPECT_EQ(short_array.error(),
            "Invalid JSON: too few elements (2): expected CreateTransferParams with 10 fields at line 1, column 7");
  const auto first_missing = read_create_transfer_params(bytes(R"({"fee":1,"anchor_hex":"a"})"));
  ASSERT_FALSE(first_missing.has_value());
  EXPECT_EQ(first_missing.error(), "Invalid JSON: missing field `seed_hex` at line 1, column 26");
}

TEST(CreateTransferParamsReading, UnsignedFieldsTakeOnlyPlainIntegersInRange) {
  const std::string problem = "invalid value for field `amount`: expected an unsigned 64-bit integer, found ";
  const std::string type = "invalid type for field `amount`: expected an unsigned 64-bit integer, found ";
  const struct {
    std::string value;
    std::optional<std::uint64_t> accepted;
    std::string message;
  } cases[] = {
      {"100000000", 100000000, ""},
      {"0", 0, ""},
      {"18446744073709551615", 18446744073709551615ull, ""},
      {"18446744073709551616", {}, problem + "a number above 18446744073709551615"},
      {"99999999999999999999999", {}, problem + "a number above 18446744073709551615"},
      {"100000000.0", {}, problem + "a number with a fraction or an exponent"},
      {"1e8", {}, problem + "a number with a fraction or an exponent"},
      {"1E+2", {}, problem + "a number with a fraction or an exponent"},
      {"-1", {}, problem + "a negative number"},
      {"-0", {}, problem + "a negative number"},
      {"\"100000000\"", {}, type + "a string"},
      {"[1]", {}, type + "an array"},
      {"false", {}, type + "a boolean"},
      {"01", {}, "expected ',' or '}' after an object member, found character '1'"},
      {"1.", {}, "invalid number: expected a digit, found character ','"},
      {"+1", {}, "expected a JSON value, found character '+'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    const auto params = read_create_transfer_params(bytes(transfer_body("amount", c.value)));
    if (c.accepted) {
      ASSERT_TRUE(params.has_value()) << params.error();
      EXPECT_EQ(params->amount, *c.accepted);
    } else {
      ASSERT_FALSE(params.has_value());
      EXPECT_TRUE(params.error().starts_with("Invalid JSON: " + c.message + " at line 1, column ")) << params.error();
    }
  }
}

TEST(CreateTransferParamsReading, SiblingsMustBeAnArrayOfStrings) {
  const struct {
    std::string value;
    std::string message;
  } cases[] = {
      {R"("ab")", "invalid type for field `merkle_siblings_hex`: expected an array of strings, found a string"},
      {"null", "invalid type for field `merkle_siblings_hex`: expected an array of strings, found null"},
      {R"(["a",1])", "invalid type for an element of field `merkle_siblings_hex`: expected a string, found a number"},
      {R"(["a",["b"]])",
       "invalid type for an element of field `merkle_siblings_hex`: expected a string, found an array"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    const auto params = read_create_transfer_params(bytes(transfer_body("merkle_siblings_hex", c.value)));
    ASSERT_FALSE(params.has_value());
    EXPECT_TRUE(params.error().starts_with("Invalid JSON: " + c.message + " at line 1, column ")) << params.error();
  }
}

// ---- field decoders --------------------------------------------------------------------

TEST(FieldDecoders, DecodeHexThenCheckLength) {
  const std::string lower = repeat("ab", 32), upper = repeat("AB", 32);
  const struct {
    const char* field;
    std::function<std::expected<std::string, std::string>(std::string_view)> decode;
    std::string text;
    std::string result;  // hex of the value, or the error text
    bool ok;
  } cases[] = {
#define SECRET(fn)                                                    \
  [](std::string_view t) -> std::expected<std::string, std::string> { \
    auto v = fn(t);                                                   \
    if (!v) return std::unexpected(v.error());                        \
    return test::to_hex(v->span());                                   \
  }
#define PUBLIC(fn)                                                    \
  [](std::string_view t) -> std::expected<std::string, std::string> { \
    auto v = fn(t);                                                   \
    if (!v) return std::unexpected(v.error());                        \
    return test::to_hex(*v);                                          \
  }
      {"seed", SECRET(decode_seed), upper, lower, true},
      {"seed", SECRET(decode_seed), "aB" + repeat("Ab", 31), lower, true},
      {"seed", SECRET(decode_seed), repeat("a", 63), "Invalid seed hex: odd number of characters (63)", false},
      {"seed", SECRET(decode_seed), repeat("a", 62), "Seed must be exactly 32 bytes", false},
      {"seed", SECRET(decode_seed), repeat("a", 32), "Seed must be exactly 32 bytes", false},
      {"seed", SECRET(decode_seed), repeat("a", 66), "Seed must be exactly 32 bytes", false},
      {"seed", SECRET(decode_seed), "0x" + repeat("a", 62), "Invalid seed hex: invalid character 'x' at position 1",
       false},
      {"seed", SECRET(decode_seed), repeat("a", 64) + "zz", "Invalid seed hex: invalid character 'z' at position 64",
       false},
      {"digest", PUBLIC(decode_digest), lower, lower, true},
      {"digest", PUBLIC(decode_digest), "", "Digest must be exactly 32 bytes", false},
      {"digest", PUBLIC(decode_digest), "g", "Invalid digest hex: odd number of characters (1)", false},
      {"input blinding", SECRET(decode_input_blinding), upper, lower, true},
      {"input blinding", SECRET(decode_input_blinding), "-" + repeat("a", 63),
       "Invalid in blinding: invalid character '-' at position 0", false},
      {"input blinding", SECRET(decode_input_blinding), "", "Input blinding must be exactly 32 bytes", false},
      {"spending secret", SECRET(decode_spending_secret), lower, lower, true},
      {"spending secret", SECRET(decode_spending_secret), repeat("a", 65),
       "Invalid in secret: odd number of characters (65)", false},
      {"spending secret", SECRET(decode_spending_secret), repeat("a", 2), "Spending secret must be exactly 32 bytes",
       false},
      {"recipient", PUBLIC(decode_recipient), lower, lower, true},
      {"recipient", PUBLIC(decode_recipient), "VSKR_" + lower, lower, true},
      {"recipient", PUBLIC(decode_recipient), "VSKR_" + upper, lower, true},
      {"recipient", PUBLIC(decode_recipient), "VSKR_" + repeat("a", 63),
       "Invalid recipient hex: invalid character 'V' at position 0", false},
      {"recipient", PUBLIC(decode_recipient), "VSKR_" + repeat("a", 65),
       "Invalid recipient hex: invalid character 'V' at position 0", false},
      {"recipient", PUBLIC(decode_recipient), "vskr_" + lower, "Invalid recipient hex: odd number of characters (69)",
       false},
      {"recipient", PUBLIC(decode_recipient), "vskr_a" + lower,
       "Invalid recipient hex: invalid character 'v' at position 0", false},
      {"recipient", PUBLIC(decode_recipient), "VSKR_zz" + repeat("a", 62),
       "Invalid recipient hex: invalid character 'z' at position 0", false},
      {"recipient", PUBLIC(decode_recipient), repeat("a", 62), "Recipient address must be exactly 32 bytes", false},
      {"anchor", PUBLIC(decode_anchor), lower, lower, true},
      {"anchor", PUBLIC(decode_anchor), " " + repeat("a", 63),
       "Invalid anchor hex: invalid character ' ' at position 0", false},
      {"anchor", PUBLIC(decode_anchor), repeat("a", 128), "Anchor must be exactly 32 bytes", false},
#undef SECRET
#undef PUBLIC
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.field) + ": " + c.text);
    const auto decoded = c.decode(c.text);
    ASSERT_EQ(decoded.has_value(), c.ok) << (decoded ? *decoded : decoded.error());
    EXPECT_EQ(c.ok ? *decoded : decoded.error(), c.result);
  }
}

TEST(FieldDecoders, SiblingsFillTheFirst32SlotsAndIgnoreTheRest) {
  const std::string good = repeat("0f", 32);
  std::vector<SecretText> list;
  const auto empty = decode_siblings(list);
  ASSERT_TRUE(empty.has_value());
  for (const auto& slot : *empty) EXPECT_EQ(slot, codec::Bytes32{});

  list.emplace_back(good);
  list.emplace_back(repeat("F0", 32));
  const auto two = decode_siblings(list);
  ASSERT_TRUE(two.has_value());
  EXPECT_EQ(test::to_hex((*two)[0]), good);
  EXPECT_EQ(test::to_hex((*two)[1]), repeat("f0", 32));
  EXPECT_EQ((*two)[2], codec::Bytes32{});

  for (std::size_t i = 2; i < 32; ++i) list.emplace_back(good);
  list.emplace_back("not hex at all");
  const auto thirty_three = decode_siblings(list);
  ASSERT_TRUE(thirty_three.has_value()) << thirty_three.error();
  EXPECT_EQ(test::to_hex((*thirty_three)[31]), good);

  list[3] = SecretText("");
  EXPECT_EQ(decode_siblings(list).error(), "Merkle sibling 3 must be exactly 32 bytes");
  list[1] = SecretText("0x" + repeat("0", 62));
  EXPECT_EQ(decode_siblings(list).error(), "Invalid sibling hex: invalid character 'x' at position 1");
}

}  // namespace
}  // namespace stravine::engine
