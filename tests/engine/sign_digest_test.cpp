#include "engine/sign_digest.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <nlohmann/json.hpp>

#include "crypto/mayo3.hpp"
#include "test_support.hpp"

namespace stravine::engine {
namespace {

using nlohmann::ordered_json;
using test::b3sum_hex;
using test::from_hex;
using test::repeat;
using test::span_of;

const std::string kSeed = test::to_hex(test::filled(32, 0x41, 3));
const std::string kDigest = test::to_hex(test::filled(32, 0x90, 7));

std::string sign_body(std::string_view seed, std::string_view digest) {
  return R"({"seed_hex":")" + std::string(seed) + R"(","digest_hex":")" + std::string(digest) + "\"}";
}

ordered_json signed_reply(std::string_view seed, std::string_view digest) {
  const auto reply = sign_digest(span_of(sign_body(seed, digest)));
  if (!reply) throw std::runtime_error(reply.error());
  const auto json = ordered_json::parse(*reply);
  EXPECT_EQ(json.dump(), *reply) << "the reply is not compact";
  return json;
}

bool verifies(const ordered_json& reply, const test::Bytes& message) {
  const auto pk = from_hex(reply["public_key_hex"].get<std::string>());
  const auto sig = from_hex(reply["signature_hex"].get<std::string>());
  if (pk.size() != crypto::mayo3::kPublicKeyBytes || sig.size() != crypto::mayo3::kSignatureBytes) return false;
  return crypto::mayo3::verify(std::span<const std::uint8_t, crypto::mayo3::kPublicKeyBytes>(pk.data(), pk.size()),
                               message,
                               std::span<const std::uint8_t, crypto::mayo3::kSignatureBytes>(sig.data(), sig.size()));
}

TEST(SignDigest, ReplyCarriesTheSeedsKeyItsAddressAndAValidSignature) {
  const auto reply = signed_reply(kSeed, kDigest);
  std::vector<std::string> keys;
  for (const auto& item : reply.items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"address", "public_key_hex", "signature_hex", "status"}));
  EXPECT_EQ(reply["status"], "success");

  // The key pair recomputed from the seed with b3sum and our MAYO-3 key generation.
  const auto key_seed = from_hex(b3sum_hex(test::concat({test::bytes_of("VSKR_ACCOUNT_KEYPAIR_V1"), from_hex(kSeed)})));
  const auto public_key = crypto::mayo3::public_key_from_seed(std::span<const std::uint8_t, 32>(key_seed.data(), 32));
  EXPECT_EQ(reply["public_key_hex"], test::to_hex(public_key));
  const std::string address_hex = b3sum_hex(
      test::concat({test::bytes_of("VSKR_MAYO3_ADDR_V1"), test::Bytes(public_key.begin(), public_key.end())}));
  EXPECT_EQ(reply["address"], "vskr_m3_" + address_hex.substr(0, 16));
  EXPECT_EQ(reply["address"].get<std::string>().size(), 24u);
  EXPECT_EQ(reply["signature_hex"].get<std::string>().size(), 2 * crypto::mayo3::kSignatureBytes);
  EXPECT_TRUE(verifies(reply, from_hex(kDigest)));
  EXPECT_FALSE(verifies(reply, from_hex(repeat("00", 32))));
}

TEST(SignDigest, KeysAreDeterministicAndSignaturesRandomized) {
  const std::string zero_digest = repeat("00", 32);
  const auto first = signed_reply(kSeed, zero_digest);
  const auto second = signed_reply(kSeed, zero_digest);
  std::string upper = kSeed;
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const auto upper_case = signed_reply(upper, zero_digest);
  EXPECT_EQ(first["public_key_hex"], second["public_key_hex"]);
  EXPECT_EQ(first["address"], second["address"]);
  EXPECT_EQ(first["public_key_hex"], upper_case["public_key_hex"]);
  EXPECT_NE(first["signature_hex"], second["signature_hex"]);
  EXPECT_TRUE(verifies(first, from_hex(zero_digest)));
  EXPECT_TRUE(verifies(second, from_hex(zero_digest)));

  const auto other_seed = signed_reply(repeat("00", 32), zero_digest);
  EXPECT_NE(other_seed["public_key_hex"], first["public_key_hex"]);
}

TEST(SignDigest, StopsAtTheFirstFailingStep) {
  const struct {
    std::string body;
    std::string error;
  } cases[] = {
      {"", "Invalid JSON: expected a JSON value, found end of input at line 1, column 1"},
      {R"({"seed_hex":"00"})", "Invalid JSON: missing field `digest_hex` at line 1, column 17"},
      {sign_body(repeat("ab", 31), "zz"), "Seed must be exactly 32 bytes"},  // digest not looked at
      {sign_body(repeat("ab", 33), kDigest), "Seed must be exactly 32 bytes"},
      {sign_body(repeat("ab", 16), kDigest), "Seed must be exactly 32 bytes"},
      {sign_body(repeat("a", 63), "xyz"), "Invalid seed hex: odd number of characters (63)"},
      {sign_body("0x" + repeat("a", 62), kDigest), "Invalid seed hex: invalid character 'x' at position 1"},
      {sign_body(kSeed, ""), "Digest must be exactly 32 bytes"},
      {sign_body(kSeed, repeat("a", 63)), "Invalid digest hex: odd number of characters (63)"},
      {sign_body(kSeed, repeat("ab", 33)), "Digest must be exactly 32 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    const auto reply = sign_digest(span_of(c.body));
    ASSERT_FALSE(reply.has_value());
    EXPECT_EQ(reply.error(), c.error);
  }
}

TEST(SignDigest, AFailingRandomSourceFailsTheSignatureWithItsText) {
  test::FailingRandom failing;
  EXPECT_EQ(sign_digest(span_of(sign_body(kSeed, kDigest)), failing),
            std::unexpected(std::string("Mayo signing error: MAYO-3 signing failed")));
}

}  // namespace
}  // namespace stravine::engine
