#include "codec/hex.hpp"

#include <array>

#include <gtest/gtest.h>

#include "../support/hex_bytes.hpp"

namespace stravine::codec {
namespace {

TEST(Hex, DecodesEitherCaseAndEncodesLowerCase) {
  const struct {
    std::string_view text;
    test::Bytes bytes;
  } cases[] = {
      {"", {}},
      {"00ff", {0x00, 0xff}},
      {"ABcd", {0xab, 0xcd}},
      {"0123456789abcdefABCDEF", {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef, 0xab, 0xcd, 0xef}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    const auto decoded = hex_decode(c.text);
    ASSERT_TRUE(decoded.has_value()) << decoded.error();
    EXPECT_EQ(*decoded, c.bytes);
    EXPECT_FALSE(hex_error(c.text).has_value());
  }
  EXPECT_EQ(hex_encode(test::Bytes{0xab, 0xcd, 0x01}), "abcd01");
  EXPECT_EQ(hex_encode(test::Bytes{}), "");
}

TEST(Hex, ReportsOddLengthFirstThenTheFirstBadByteWithItsPosition) {
  const struct {
    std::string_view text;
    std::string_view message;
  } cases[] = {
      {"abc", "odd number of characters (3)"},
      {"zzz", "odd number of characters (3)"},  // no character is examined
      {"0x12", "invalid character 'x' at position 1"},
      {"0g0h", "invalid character 'g' at position 1"},
      {"12 3", "invalid character ' ' at position 2"},
      {"\xc3\xa9", "invalid byte 0xc3 at position 0"},
      {std::string_view("ab\0c", 4), "invalid byte 0x00 at position 2"},
      {"abcd\n\t", "invalid byte 0x0a at position 4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    const auto decoded = hex_decode(c.text);
    ASSERT_FALSE(decoded.has_value());
    EXPECT_EQ(decoded.error(), c.message);
  }
}

// The one-pass decoder (32 bytes at a time where AVX2 runs, then 16, then a tail: 61 bytes
// meet each) against a plain reference: every position of a bad digit, in the blocks and
// in the tail, both letter cases, and the length.
TEST(Hex, ExactDecodingAgreesWithAPlainReference) {
  const auto reference = [](std::string_view text) {
    test::Bytes bytes;
    for (std::size_t i = 0; i < text.size(); i += 2) {
      bytes.push_back(static_cast<std::uint8_t>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16)));
    }
    return bytes;
  };
  std::string digits;
  for (int i = 0; i < 122; ++i) digits += "0123456789abcdefABCDEF"[(i * 7) % 22];
  std::array<std::uint8_t, 61> out{};
  ASSERT_TRUE(hex_decode_exact(digits, out));
  EXPECT_EQ(test::Bytes(out.begin(), out.end()), reference(digits));
  EXPECT_EQ(hex_decode(digits).value(), reference(digits));
  for (std::size_t at = 0; at < digits.size(); ++at) {
    for (char bad : {'g', 'G', '/', ':', '@', '`', ' ', '\0', '\xc3'}) {
      std::string text = digits;
      text[at] = bad;
      auto r = hex_decode_exact(text, out);
      ASSERT_FALSE(r) << at << " " << static_cast<int>(bad);
      EXPECT_EQ(r.error(),
                "invalid " + describe_byte(static_cast<std::uint8_t>(bad)) + " at position " + std::to_string(at));
    }
  }
  auto wrong_length = hex_decode_exact(digits.substr(2), out);
  ASSERT_FALSE(wrong_length);
  EXPECT_EQ(wrong_length.error(), "expected 122 hexadecimal digits, got 120");
}

}  // namespace
}  // namespace stravine::codec
