#include "engine/hex.hpp"

#include <gtest/gtest.h>

#include "test_support.hpp"

namespace stravine::engine {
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

}  // namespace
}  // namespace stravine::engine
