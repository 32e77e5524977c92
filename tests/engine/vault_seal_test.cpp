// The vault's sealing: the checks on a record's kdf members, and sealing and opening with
// Argon2id and AES-256-GCM. Python's argon2 and cryptography modules check the format
// independently (tests/host/vault_format.test.mjs).
#include "engine/vault_seal.hpp"

#include <gtest/gtest.h>

#include <set>

#include "codec/base64.hpp"
#include "test_support.hpp"

namespace stravine::engine {
namespace {

using test::Bytes;

std::string text_of(const crypto::SecretBytes& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Cheap parameters for cases that only need some valid key; the default ones are used where
// the parameters themselves matter.
const VaultKdf kCheapCost{.memory_kib = kVaultMinMemoryKib, .iterations = 1, .parallelism = 2};

TEST(VaultKdf, AcceptsTheWrittenParametersAndTheBoundsAndRefusesOthers) {
  const std::string salt(32, 'a');
  const auto kdf = vault_kdf_from_record("argon2id", 19, 65536, 3, 4, "000102030405060708090a0b0c0d0e0f");
  ASSERT_TRUE(kdf.has_value()) << kdf.error();
  EXPECT_EQ(kdf->memory_kib, 65536u);
  EXPECT_EQ(kdf->iterations, 3u);
  EXPECT_EQ(kdf->parallelism, 4u);
  EXPECT_EQ(Bytes(kdf->salt.begin(), kdf->salt.end()), test::from_hex("000102030405060708090a0b0c0d0e0f"));
  EXPECT_TRUE(vault_kdf_from_record("argon2id", 19, 8192, 1, 1, salt).has_value());
  EXPECT_TRUE(vault_kdf_from_record("argon2id", 19, 262144, 8, 8, salt).has_value());

  const struct {
    std::string_view algorithm;
    std::uint64_t version, memory_kib, iterations, parallelism;
    std::string salt_hex;  // owned: several cases build theirs on the spot
    std::string_view error;
  } refused[] = {
      {"argon2i", 19, 65536, 3, 4, salt, "Unsupported vault kdf: algorithm must be \"argon2id\""},
      {"Argon2id", 19, 65536, 3, 4, salt, "Unsupported vault kdf: algorithm must be \"argon2id\""},
      {"argon2id", 16, 65536, 3, 4, salt, "Unsupported vault kdf: version must be 19"},
      {"argon2id", 0x13 + (1ull << 32), 65536, 3, 4, salt, "Unsupported vault kdf: version must be 19"},
      {"argon2id", 19, 8191, 3, 4, salt, "Unsupported vault kdf: memory_kib must be between 8192 and 262144"},
      {"argon2id", 19, 262145, 3, 4, salt, "Unsupported vault kdf: memory_kib must be between 8192 and 262144"},
      {"argon2id", 19, 65536 + (1ull << 32), 3, 4, salt,
       "Unsupported vault kdf: memory_kib must be between 8192 and 262144"},
      {"argon2id", 19, 65536, 0, 4, salt, "Unsupported vault kdf: iterations must be between 1 and 8"},
      {"argon2id", 19, 65536, 9, 4, salt, "Unsupported vault kdf: iterations must be between 1 and 8"},
      {"argon2id", 19, 65536, 3, 0, salt, "Unsupported vault kdf: parallelism must be between 1 and 8"},
      {"argon2id", 19, 65536, 3, 9, salt, "Unsupported vault kdf: parallelism must be between 1 and 8"},
      {"argon2id", 19, 65536, 3, 4, std::string(30, 'a'),
       "Invalid vault kdf salt_hex: expected 32 lower-case hexadecimal digits"},
      {"argon2id", 19, 65536, 3, 4, std::string(34, 'a'),
       "Invalid vault kdf salt_hex: expected 32 lower-case hexadecimal digits"},
      {"argon2id", 19, 65536, 3, 4, std::string(32, 'A'),
       "Invalid vault kdf salt_hex: expected 32 lower-case hexadecimal digits"},
      {"argon2id", 19, 65536, 3, 4, std::string(31, 'a') + "g",
       "Invalid vault kdf salt_hex: expected 32 lower-case hexadecimal digits"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(std::string(c.error) + " / " + std::to_string(c.memory_kib));
    const auto result =
        vault_kdf_from_record(c.algorithm, c.version, c.memory_kib, c.iterations, c.parallelism, c.salt_hex);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), c.error);
  }
}

TEST(VaultSeal, SealsWithTheWrittenParametersFreshSaltAndNonceAndOpensToTheSamePayload) {
  const std::string payload = R"({"seed_hex":"00ff","label":"caf\u00e9 \ud83d\ude00"})";
  const auto a = seal_vault("correct horse", payload, crypto::secure_random());
  const auto b = seal_vault("correct horse", payload, crypto::secure_random());
  ASSERT_TRUE(a.has_value()) << a.error();
  ASSERT_TRUE(b.has_value()) << b.error();
  EXPECT_EQ(a->kdf.memory_kib, 65536u);
  EXPECT_EQ(a->kdf.iterations, 3u);
  EXPECT_EQ(a->kdf.parallelism, 4u);
  EXPECT_NE(a->kdf.salt, b->kdf.salt);
  const auto raw_a = codec::decode_base64(a->cipher), raw_b = codec::decode_base64(b->cipher);
  ASSERT_TRUE(raw_a && raw_b);
  EXPECT_EQ(raw_a->size(), 12 + payload.size() + 16);
  EXPECT_NE(Bytes(raw_a->begin(), raw_a->begin() + 12), Bytes(raw_b->begin(), raw_b->begin() + 12));

  const auto opened = open_vault("correct horse", a->kdf, a->cipher);
  ASSERT_TRUE(opened.has_value()) << opened.error();
  EXPECT_EQ(text_of(*opened), payload);
}

TEST(VaultSeal, RoundTripsAnyBytesUnderAnyPassword) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"p", std::string("nul \0 inside", 12)},
      {"pässwörd 🔑", "\xe2\x80\xae right-to-left override, \xf0\x9f\x98\x80 and \x01 control"},
      {std::string(300, 'x'), std::string(70000, 'y')},
  };
  for (const auto& [password, payload] : cases) {
    SCOPED_TRACE(password.size());
    const auto sealed = seal_vault(password, payload, crypto::secure_random(), kCheapCost);
    ASSERT_TRUE(sealed.has_value()) << sealed.error();
    EXPECT_EQ(sealed->kdf.memory_kib, kCheapCost.memory_kib);
    const auto opened = open_vault(password, sealed->kdf, sealed->cipher);
    ASSERT_TRUE(opened.has_value()) << opened.error();
    EXPECT_EQ(text_of(*opened), payload);
  }
}

TEST(VaultSeal, WrongPasswordAndEveryKindOfDamageGiveTheOneError) {
  const std::string payload = R"({"seed_hex":"0123"})";
  const auto sealed = seal_vault("right", payload, crypto::secure_random(), kCheapCost);
  ASSERT_TRUE(sealed.has_value());
  const Bytes raw = *codec::decode_base64(sealed->cipher);
  const auto encode = [](const Bytes& bytes) {
    std::string out;
    codec::append_base64(out, bytes);
    return out;
  };
  const auto flipped = [&](std::size_t byte, int bit) {
    Bytes copy = raw;
    copy[byte] ^= static_cast<std::uint8_t>(1 << bit);
    return encode(copy);
  };
  std::string bad_character = sealed->cipher;
  bad_character[5] = '-';

  const struct {
    const char* name;
    std::string password;
    VaultKdf kdf;
    std::string cipher;
  } cases[] = {
      {"wrong password", "wrong", sealed->kdf, sealed->cipher},
      {"password differing in case", "Right", sealed->kdf, sealed->cipher},
      {"nonce bit", "right", sealed->kdf, flipped(0, 0)},
      {"ciphertext bit", "right", sealed->kdf, flipped(12 + 3, 7)},
      {"tag bit", "right", sealed->kdf, flipped(raw.size() - 1, 4)},
      {"other salt", "right",
       VaultKdf{.memory_kib = kCheapCost.memory_kib, .iterations = 1, .parallelism = 2, .salt = {1}}, sealed->cipher},
      {"other iteration count", "right",
       VaultKdf{.memory_kib = kCheapCost.memory_kib, .iterations = 2, .parallelism = 2, .salt = sealed->kdf.salt},
       sealed->cipher},
      {"last byte cut", "right", sealed->kdf, encode(Bytes(raw.begin(), raw.end() - 1))},
      {"tag cut", "right", sealed->kdf, encode(Bytes(raw.begin(), raw.end() - 16))},
      {"only the nonce and tag length", "right", sealed->kdf, encode(Bytes(raw.begin(), raw.begin() + 28))},
      {"shorter than nonce and tag", "right", sealed->kdf, encode(Bytes(raw.begin(), raw.begin() + 27))},
      {"a byte added", "right", sealed->kdf, encode([&] {
         Bytes b = raw;
         b.push_back(0);
         return b;
       }())},
      {"empty cipher", "right", sealed->kdf, ""},
      {"base64 padding removed", "right", sealed->kdf, sealed->cipher.substr(0, sealed->cipher.find('='))},
      {"character outside base64", "right", sealed->kdf, bad_character},
      {"line break inside", "right", sealed->kdf, sealed->cipher.substr(0, 8) + "\n" + sealed->cipher.substr(8)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto opened = open_vault(c.password, c.kdf, c.cipher);
    ASSERT_FALSE(opened.has_value());
    EXPECT_EQ(opened.error(), kVaultOpenFailure);
  }
  // The untouched record still opens.
  const auto opened = open_vault("right", sealed->kdf, sealed->cipher);
  ASSERT_TRUE(opened.has_value());
  EXPECT_EQ(text_of(*opened), payload);
}

}  // namespace
}  // namespace stravine::engine
