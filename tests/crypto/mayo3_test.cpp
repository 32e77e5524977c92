#include "crypto/mayo3.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <cstring>
#include <memory>
#include <random>
#include <stdexcept>
#include <vector>

#include "crypto/mayo3/kernels.hpp"
#include "mayo3_vectors.hpp"
#include "nist_drbg.hpp"

namespace stravine::crypto {
namespace {

using namespace mayo3;
using test::Bytes;
using test::from_hex;
using test::to_hex;

SecretSeed seed_of(const Bytes& b) { return SecretSeed(b.data(), kSecretKeyBytes); }
std::span<const std::uint8_t, kPublicKeyBytes> pk_of(const Bytes& b) {
  return std::span<const std::uint8_t, kPublicKeyBytes>(b.data(), kPublicKeyBytes);
}
std::span<const std::uint8_t, kSignatureBytes> sig_of(const Bytes& b) {
  return std::span<const std::uint8_t, kSignatureBytes>(b.data(), kSignatureBytes);
}

// Runs each test once per kernel set the processor supports.
class Mayo3Vectors : public ::testing::TestWithParam<const detail::Kernels*> {
protected:
  static void SetUpTestSuite() { records_ = new std::vector<test::KatRecord>(test::load_kat_records()); }
  static void TearDownTestSuite() { delete records_; }
  void SetUp() override {
    previous_ = &detail::kernels();
    detail::use_kernels(*GetParam());
    ASSERT_EQ(records_->size(), 10u);
  }
  void TearDown() override { detail::use_kernels(*previous_); }

  static std::vector<test::KatRecord>* records_;
  const detail::Kernels* previous_ = nullptr;
};
std::vector<test::KatRecord>* Mayo3Vectors::records_ = nullptr;

// Key generation draws seed_sk and signing draws R, each as one 32-byte DRBG request.
TEST_P(Mayo3Vectors, KatRecordsReproduceKeysAndSignatures) {
  for (const auto& rec : *records_) {
    SCOPED_TRACE("KAT record " + std::to_string(rec.count));
    test::NistDrbg drbg(std::span<const std::uint8_t, 48>(rec.seed.data(), 48));
    Bytes sk(kSecretKeyBytes);
    drbg.fill(sk);
    ASSERT_EQ(to_hex(sk), to_hex(rec.sk));

    const PublicKey pk = public_key_from_seed(seed_of(sk));
    EXPECT_EQ(to_hex(pk), to_hex(rec.pk));

    const auto sig = sign(seed_of(sk), rec.msg, drbg);
    ASSERT_TRUE(sig.has_value()) << sig.error();
    const Bytes expected_sig(rec.sm.begin(), rec.sm.begin() + kSignatureBytes);
    EXPECT_EQ(to_hex(*sig), to_hex(expected_sig));
    EXPECT_EQ(Bytes(rec.sm.begin() + kSignatureBytes, rec.sm.end()), rec.msg);
    EXPECT_TRUE(verify(pk_of(rec.pk), rec.msg, sig_of(expected_sig)));

    // The fused entry point gives the same key and signature.
    test::NistDrbg again(std::span<const std::uint8_t, 48>(rec.seed.data(), 48));
    Bytes skipped(kSecretKeyBytes);
    again.fill(skipped);
    const auto both = keygen_and_sign(seed_of(sk), rec.msg, again);
    ASSERT_TRUE(both.has_value()) << both.error();
    EXPECT_EQ(both->public_key, pk);
    EXPECT_EQ(to_hex(both->signature), to_hex(expected_sig));
  }
}

// Messages whose first attempt has a rank-deficient system: the signature comes from ctr = 1.
TEST_P(Mayo3Vectors, RetryVectorsReproduceSignaturesFromTheSecondAttempt) {
  const auto& rec0 = records_->front();
  for (const auto& v : test::load_json("retry.json")) {
    SCOPED_TRACE(v["message_hex"].get<std::string>());
    const Bytes r = from_hex(v["randomizer_hex"].get<std::string>());
    const Bytes msg = from_hex(v["message_hex"].get<std::string>());
    test::FixedBytes rng(r);
    const auto sig = sign(seed_of(rec0.sk), msg, rng);
    ASSERT_TRUE(sig.has_value()) << sig.error();
    std::uint8_t digest[SHA256_DIGEST_LENGTH];
    SHA256(sig->data(), sig->size(), digest);
    EXPECT_EQ(to_hex(digest), v["signature_sha256"].get<std::string>());
    if (v.contains("signature_hex")) {
      EXPECT_EQ(to_hex(*sig), v["signature_hex"].get<std::string>());
    }
    EXPECT_TRUE(verify(pk_of(rec0.pk), msg, *sig));
  }
}

TEST_P(Mayo3Vectors, KeygenFromSeedVectors) {
  const auto vectors = test::load_json("keygen-from-seed.json");
  ASSERT_EQ(vectors.size(), 4u);
  for (const auto& v : vectors) {
    const Bytes seed = from_hex(v["seed_hex"].get<std::string>());
    EXPECT_EQ(to_hex(public_key_from_seed(seed_of(seed))), v["public_key_hex"].get<std::string>());
  }
}

// Each set's expansion of P1 and P2 is OpenSSL's AES-128-CTR keystream (zero IV) cut into
// 54-byte m-vectors, with every padding element zero: for the zero key and for two KAT keys
// (so a wrong counter layout, a slot off by one or a padding left unwritten all show).
TEST_P(Mayo3Vectors, ExpansionOfP1AndP2IsTheAesCtrKeystream) {
  constexpr int kVectors = detail::kP1Count + detail::kP2Count;
  constexpr std::size_t kStreamBytes = kVectors * detail::kMVecBytes;
  const Bytes keys[] = {Bytes(16, 0), Bytes((*records_)[0].pk.begin(), (*records_)[0].pk.begin() + 16),
                        Bytes((*records_)[9].pk.begin(), (*records_)[9].pk.begin() + 16)};
  auto vectors = std::make_unique<detail::MVec[]>(kVectors);
  for (const Bytes& key : keys) {
    SCOPED_TRACE("key " + to_hex(key));
    Bytes expected(kStreamBytes, 0);
    const std::uint8_t iv[16] = {};
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int written = 0;
    ASSERT_EQ(EVP_EncryptInit_ex(ctx, EVP_aes_128_ctr(), nullptr, key.data(), iv), 1);
    ASSERT_EQ(EVP_EncryptUpdate(ctx, expected.data(), &written, expected.data(), static_cast<int>(kStreamBytes)), 1);
    EVP_CIPHER_CTX_free(ctx);

    std::fill_n(reinterpret_cast<std::uint8_t*>(vectors.get()), kVectors * sizeof(detail::MVec), std::uint8_t{0xa5});
    detail::kernels().expand_p1_p2(key.data(), vectors.get());
    Bytes ours(kStreamBytes);
    std::uint64_t padding = 0;
    for (int i = 0; i < kVectors; ++i) {
      detail::store_mvec(vectors[i], ours.data() + i * detail::kMVecBytes);
      padding |= (vectors[i].limb[6] & ~detail::kLastLimbData) | vectors[i].limb[7];
    }
    EXPECT_EQ(padding, 0u);
    EXPECT_TRUE(ours == expected) << "first difference at byte "
                                  << (std::mismatch(ours.begin(), ours.end(), expected.begin()).first - ours.begin());
  }
}

// The one-pass product U X and U^T X of each set adds what the portable set's two products
// add, into separate outputs and into one (out_t == out, where the diagonal cancels): for the
// MAYO-3 size and an odd one (a last row without a partner), at both widths, onto nonzero outputs.
TEST_P(Mayo3Vectors, OnePassUpperProductsMatchTheTwoProducts) {
  std::mt19937_64 gen(7);
  const auto random_mvecs = [&](int count) {
    std::vector<detail::MVec> v(count);
    for (auto& m : v) {
      for (auto& limb : m.limb) limb = gen();
      m.limb[6] &= detail::kLastLimbData;
      m.limb[7] = 0;
    }
    return v;
  };
  const auto same = [](const std::vector<detail::MVec>& a, const std::vector<detail::MVec>& b) {
    return std::memcmp(a.data(), b.data(), a.size() * sizeof(detail::MVec)) == 0;
  };
  const detail::Kernels& portable = detail::portable_kernels();
  for (const int size : {detail::kV, 7})
    for (const int w : {detail::kO, detail::kK}) {
      SCOPED_TRACE("size " + std::to_string(size) + ", width " + std::to_string(w));
      const auto u = random_mvecs(size * (size + 1) / 2);
      std::vector<std::uint8_t> x(size * w);
      for (auto& e : x) e = static_cast<std::uint8_t>(gen() & 15);
      const auto out0 = random_mvecs(size * w), out_t0 = random_mvecs(size * w);

      auto expected = out0, expected_t = out_t0;
      portable.upper_times(u.data(), size, x.data(), w, expected.data());
      portable.upper_transposed_times(u.data(), size, x.data(), w, expected_t.data());
      auto out = out0, out_t = out_t0;
      detail::kernels().upper_and_transposed_times(u.data(), size, x.data(), w, out.data(), out_t.data());
      EXPECT_TRUE(same(out, expected)) << "U X";
      EXPECT_TRUE(same(out_t, expected_t)) << "U^T X";

      auto expected_sum = out0;
      portable.upper_times(u.data(), size, x.data(), w, expected_sum.data());
      portable.upper_transposed_times(u.data(), size, x.data(), w, expected_sum.data());
      auto sum = out0;
      detail::kernels().upper_and_transposed_times(u.data(), size, x.data(), w, sum.data(), sum.data());
      EXPECT_TRUE(same(sum, expected_sum)) << "(U + U^T) X into one output";
    }
}

// Accepts the valid signatures, rejects the tampered ones; the valid ones are also
// deterministic signing vectors (seed 0, R = 0).
TEST_P(Mayo3Vectors, VerifyVectors) {
  const auto vectors = test::load_json("verify.json");
  ASSERT_EQ(vectors.size(), 9u);
  const Bytes zero_seed(kSecretKeyBytes, 0), zero_r(kRandomBytes, 0);
  for (const auto& v : vectors) {
    SCOPED_TRACE(v["note"].get<std::string>());
    const Bytes pk = from_hex(v["public_key_hex"].get<std::string>());
    const Bytes msg = from_hex(v["message_hex"].get<std::string>());
    const Bytes sig = from_hex(v["signature_hex"].get<std::string>());
    EXPECT_EQ(verify(pk_of(pk), msg, sig_of(sig)), v["valid"].get<bool>());
    if (v["valid"].get<bool>()) {
      test::FixedBytes rng(zero_r);
      const auto ours = sign(seed_of(zero_seed), msg, rng);
      ASSERT_TRUE(ours.has_value());
      EXPECT_EQ(to_hex(*ours), to_hex(sig));
    }
  }
}

// One changed bit anywhere that matters makes verification fail.
TEST_P(Mayo3Vectors, VerifyRejectsAlteredSignatureMessageOrKey) {
  const auto& rec = records_->front();
  const Bytes sig(rec.sm.begin(), rec.sm.begin() + kSignatureBytes);
  struct Case {
    const char* what;
    std::size_t sig_byte = SIZE_MAX, msg_byte = SIZE_MAX, pk_byte = SIZE_MAX;
    std::uint8_t flip = 0x01;
  };
  const Case cases[] = {
      {.what = "first element of s", .sig_byte = 0},
      {.what = "high nibble of a middle byte of s", .sig_byte = 300, .flip = 0x80},
      {.what = "last byte of s", .sig_byte = kSignatureBytes - 33},
      {.what = "first byte of the salt", .sig_byte = 649},
      {.what = "last byte of the salt", .sig_byte = kSignatureBytes - 1, .flip = 0x40},
      {.what = "message", .msg_byte = 5, .flip = 0x08},
      {.what = "seed_pk of the key", .pk_byte = 3},
      {.what = "last byte of P3", .pk_byte = kPublicKeyBytes - 1, .flip = 0x10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes s = sig, m = rec.msg, pk = rec.pk;
    if (c.sig_byte != SIZE_MAX) s[c.sig_byte] ^= c.flip;
    if (c.msg_byte != SIZE_MAX) m[c.msg_byte] ^= c.flip;
    if (c.pk_byte != SIZE_MAX) pk[c.pk_byte] ^= c.flip;
    EXPECT_FALSE(verify(pk_of(pk), m, sig_of(s)));
  }
  EXPECT_FALSE(verify(pk_of((*records_)[1].pk), rec.msg, sig_of(sig))) << "another record's key";
  EXPECT_FALSE(verify(pk_of(rec.pk), Bytes(rec.msg.begin(), rec.msg.end() - 1), sig_of(sig))) << "shortened message";
  EXPECT_TRUE(verify(pk_of(rec.pk), rec.msg, sig_of(sig)));
}

INSTANTIATE_TEST_SUITE_P(Kernels, Mayo3Vectors, ::testing::ValuesIn(test::available_kernel_sets()),
                         [](const auto& param_info) { return std::string(param_info.param->name); });

// The KAT harness's DRBG itself: seeded with 0x00..0x2f it yields every record's seed and
// message, as the KAT generator drew them.
TEST(NistDrbg, ReproducesTheSeedsAndMessagesOfTheKatFile) {
  Bytes entropy(48);
  for (std::size_t i = 0; i < 48; ++i) entropy[i] = static_cast<std::uint8_t>(i);
  test::NistDrbg outer(std::span<const std::uint8_t, 48>(entropy.data(), 48));
  for (const auto& rec : test::load_kat_records()) {
    Bytes seed(48), msg(rec.msg.size());
    outer.fill(seed);
    outer.fill(msg);
    EXPECT_EQ(seed, rec.seed);
    EXPECT_EQ(msg, rec.msg);
  }
}

// Keys from the OS generator: signatures over empty and large messages verify, two signatures
// of the same message differ, and a signature does not verify under another key.
TEST(Mayo3RoundTrip, FreshKeysSignAndVerify) {
  std::array<std::uint8_t, kSecretKeyBytes> seed_a{}, seed_b{};
  secure_random().fill(seed_a);
  secure_random().fill(seed_b);
  const PublicKey pk_a = public_key_from_seed(seed_a), pk_b = public_key_from_seed(seed_b);
  EXPECT_EQ(public_key_from_seed(seed_a), pk_a);  // deterministic

  Bytes large(1 << 20);
  secure_random().fill(large);
  for (const Bytes& msg : {Bytes{}, large}) {
    SCOPED_TRACE(msg.size());
    const auto first = sign(seed_a, msg, secure_random());
    const auto second = keygen_and_sign(seed_a, msg, secure_random());
    ASSERT_TRUE(first && second);
    EXPECT_EQ(second->public_key, pk_a);
    EXPECT_NE(*first, second->signature);
    EXPECT_TRUE(verify(pk_a, msg, *first));
    EXPECT_TRUE(verify(pk_a, msg, second->signature));
    EXPECT_FALSE(verify(pk_b, msg, *first));
  }
}

class FailingSource final : public RandomSource {
public:
  void fill(std::span<std::uint8_t>) override { throw std::runtime_error("entropy source unavailable"); }
};

TEST(Mayo3Errors, GeneratorFailureIsReportedAsAnError) {
  const std::array<std::uint8_t, kSecretKeyBytes> seed{};
  FailingSource failing;
  const auto sig = sign(seed, {}, failing);
  ASSERT_FALSE(sig.has_value());
  EXPECT_NE(sig.error().find("entropy source unavailable"), std::string::npos);
  const auto both = keygen_and_sign(seed, {}, failing);
  ASSERT_FALSE(both.has_value());
  EXPECT_NE(both.error().find("entropy source unavailable"), std::string::npos);
}

}  // namespace
}  // namespace stravine::crypto
