// Base64 as the vault record's cipher is stored, against RFC 4648's examples and OpenSSL.
#include "codec/base64.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <string>
#include <string_view>

#include "../engine/test_support.hpp"

namespace stravine::codec {
namespace {

using test::Bytes;

TEST(Base64, EncodesAndDecodesTheStandardAlphabetWithPadding) {
  // RFC 4648, section 10, and the two characters outside letters and digits.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {"\xfb\xff\xbf", "+/+/"},
  };
  for (const auto& [plain, encoded] : cases) {
    SCOPED_TRACE(std::string(encoded));
    std::string out;
    append_base64(out, test::bytes_of(plain));
    EXPECT_EQ(out, encoded);
    EXPECT_EQ(decode_base64(encoded), test::bytes_of(plain));
  }
}

TEST(Base64, AgreesWithOpenSslForEveryLengthUpTo70) {
  Bytes data(70);
  test::FixedRandom(5).fill(data);
  for (std::size_t n = 0; n <= data.size(); ++n) {
    std::string expected(4 * ((n + 2) / 3) + 1, '\0');
    expected.resize(static_cast<std::size_t>(
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(expected.data()), data.data(), static_cast<int>(n))));
    std::string ours;
    append_base64(ours, std::span(data).first(n));
    ASSERT_EQ(ours, expected) << n;
    ASSERT_EQ(decode_base64(ours), Bytes(data.begin(), data.begin() + static_cast<long>(n))) << n;
  }
}

TEST(Base64, RefusesEveryTextThatIsNotCanonicalPaddedBase64) {
  using namespace std::string_view_literals;
  const std::string_view refused[] = {"Zg",   "Zg=",  "Zm8",  "Z",    "Zg===",  "Zh==",  "Zm9=", "Zg==Zg==",   "=Zg=",
                                      "Z=g=", "====", "Zm-_", "Zm 8", "Zm8=\n", " Zm8=", "Zm8.", "Zm9v\0Zg="sv};
  for (const std::string_view text : refused) {
    EXPECT_FALSE(decode_base64(text).has_value()) << text;
  }
}

}  // namespace
}  // namespace stravine::codec
