// Checks that no secret of a request survives in memory handed back to the allocator:
// this program replaces the global allocation functions (tests/support/allocation_observer.cpp)
// and, while a request runs, searches every block being freed for the request's secrets (the
// wallet seed as bytes and as its hex text, the account key seed, the input blinding, the
// spending secret and the output blinding).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "allocation_observer.hpp"
#include "engine/account_keys.hpp"
#include "engine/sign_digest.hpp"
#include "engine/transfer_builder.hpp"
#include "engine/vault_routes.hpp"
#include "engine/vault_seal.hpp"
#include "test_support.hpp"

namespace {

struct Pattern {
  const void* bytes;
  std::size_t size;
};
Pattern patterns[8];
std::size_t pattern_count = 0;
bool scanning = false;
std::size_t found = 0;

}  // namespace

void stravine::test::on_release(const void* block, std::size_t size) noexcept {
  if (!scanning) return;
  const auto* bytes = static_cast<const unsigned char*>(block);
  for (std::size_t i = 0; i < pattern_count; ++i) {
    if (size >= patterns[i].size && memmem(bytes, size, patterns[i].bytes, patterns[i].size) != nullptr) ++found;
  }
}

namespace stravine::engine {
namespace {

using test::Bytes;
using test::repeat;
using test::to_hex;

class SecretRelease : public ::testing::Test {
protected:
  const Bytes seed_ = test::filled(32, 0x5a, 17);
  const std::string seed_hex_ = to_hex(seed_);
  const Bytes blinding_ = test::filled(32, 0xc1, 29);
  const Bytes secret_ = test::filled(32, 0x37, 41);
  Bytes key_seed_;
  Bytes output_blinding_ = Bytes(32);

  void SetUp() override {
    const auto key_seed = account_key_seed(std::span<const std::uint8_t, 32>(seed_.data(), 32));
    key_seed_.assign(key_seed.data(), key_seed.data() + 32);
    test::FixedRandom(99).fill(output_blinding_);  // the first bytes a request draws
  }

  std::string transfer_body(std::string_view input_value, std::string_view anchor_hex) const {
    return R"({"seed_hex":")" + seed_hex_ + R"(","input_value":)" + std::string(input_value) +
           R"(,"input_blinding_hex":")" + to_hex(blinding_) + R"(","spending_secret_hex":")" + to_hex(secret_) +
           R"(","recipient_address":")" + repeat("12", 32) + R"(","amount":5,"fee":1,"anchor_hex":")" +
           std::string(anchor_hex) + R"(","merkle_leaf_index":0,"merkle_siblings_hex":[")" + repeat("34", 32) + "\"]}";
  }

  // Runs one request while watching every freed block; returns how many held a secret.
  template <class Request>
  std::size_t leaks_during(Request request) {
    patterns[0] = {seed_.data(), seed_.size()};
    patterns[1] = {seed_hex_.data(), seed_hex_.size()};
    patterns[2] = {key_seed_.data(), key_seed_.size()};
    patterns[3] = {blinding_.data(), blinding_.size()};
    patterns[4] = {secret_.data(), secret_.size()};
    patterns[5] = {output_blinding_.data(), output_blinding_.size()};
    pattern_count = 6;
    found = 0;
    scanning = true;
    request();
    scanning = false;
    return found;
  }
};

TEST_F(SecretRelease, TransferRequestsLeaveNoSecretInFreedMemory) {
  const struct {
    const char* name;
    std::string body;
    bool succeeds;
  } cases[] = {
      {"success", transfer_body("10", repeat("56", 32)), true},
      {"refused by the balance check after key generation", transfer_body("1", repeat("56", 32)), false},
      {"refused at the anchor after every secret was decoded", transfer_body("10", "zz"), false},
      {"refused by the reader after reading the secrets", transfer_body("10", repeat("56", 32)) + "x", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<bool> ok;
    EXPECT_EQ(leaks_during([&] {
                test::FixedRandom rng(99);
                ok = create_transfer(test::span_of(c.body), rng).has_value();
              }),
              0u);
    EXPECT_EQ(ok, c.succeeds);
  }
}

TEST_F(SecretRelease, SignRequestsLeaveNoSecretInFreedMemory) {
  for (const std::string& digest : {repeat("00", 32), repeat("00", 31)}) {
    const std::string body = R"({"seed_hex":")" + seed_hex_ + R"(","digest_hex":")" + digest + "\"}";
    EXPECT_EQ(leaks_during([&] { (void)sign_digest(test::span_of(body)); }), 0u) << digest.size();
  }
}

// Sealing and opening the vault: the password, the payload (the wallet's seed in the clear) and
// the derived key never reach the allocator unwiped. The open reply holds the payload by design,
// so it is kept until the watch ends.
TEST(VaultSecretRelease, SealAndOpenLeaveNoPasswordPayloadOrKeyInFreedMemory) {
  const std::string password = "vault password that is long enough to find";
  const std::string payload = "{\"seed_hex\":\"" + repeat("5e", 32) + "\",\"note\":\"the payload text itself\"}";
  auto escaped = [](std::string_view text) {
    std::string out;
    for (char c : text) {
      if (c == '"' || c == '\\') out.push_back('\\');
      out.push_back(c);
    }
    return out;
  };
  const std::string seal_body = R"({"password":")" + password + R"(","payload":")" + escaped(payload) + R"("})";

  // The salt the first request draws; the key it derives is then known in advance.
  test::FixedRandom rng(7);
  VaultKdf kdf;
  test::FixedRandom(7).fill(kdf.salt);
  const auto key = derive_vault_key(password, kdf);
  ASSERT_TRUE(key.has_value());

  patterns[0] = {password.data(), password.size()};
  patterns[1] = {payload.data() + payload.find(repeat("5e", 32)), 64};  // the seed's text inside the payload
  patterns[2] = {key->data(), key->size()};
  pattern_count = 3;
  found = 0;
  scanning = true;
  const auto sealed = seal_vault_reply(test::span_of(seal_body), rng);
  scanning = false;
  EXPECT_EQ(found, 0u);
  ASSERT_TRUE(sealed.has_value());
  const std::string salt_hex = to_hex(Bytes(kdf.salt.begin(), kdf.salt.end()));
  ASSERT_NE(sealed->find(salt_hex), std::string::npos);
  const std::string cipher = sealed->substr(sealed->find(R"("cipher":")") + 10,
                                            sealed->find(R"(","status")") - sealed->find(R"("cipher":")") - 10);

  const std::string kdf_json =
      R"({"algorithm":"argon2id","version":19,"memory_kib":65536,"iterations":3,"parallelism":4,"salt_hex":")" +
      salt_hex + R"("})";
  for (const std::string& attempt : {password, std::string("wrong")}) {
    SCOPED_TRACE(attempt);
    const std::string open_body =
        R"({"password":")" + attempt + R"(","kdf":)" + kdf_json + R"(,"cipher":")" + cipher + R"("})";
    std::expected<std::string, std::string> opened;
    found = 0;
    scanning = true;
    opened = open_vault_reply(test::span_of(open_body));
    scanning = false;
    EXPECT_EQ(found, 0u);
    EXPECT_EQ(opened.has_value(), attempt == password);
    if (opened) {
      EXPECT_NE(opened->find(escaped(payload)), std::string::npos);
    }
  }
}

// The watch itself works: a secret copied into an ordinary string is caught when freed.
TEST_F(SecretRelease, DetectsASecretLeftInAnOrdinaryBuffer) {
  EXPECT_GE(leaks_during([&] {
              std::string copy(reinterpret_cast<const char*>(secret_.data()), secret_.size());
              copy += std::string(64, '-');
            }),
            std::size_t{1});
}

}  // namespace
}  // namespace stravine::engine
