/*
 * Runs SHAKE256 and AES-128-CTR through OpenSSL's EVP interface. Both take their algorithm object
 * from a function-local static, filled by whichever comes first, prefetch_primitives or a real
 * use. Each operation makes its own context, held by a unique_ptr so that it is freed even when
 * fail throws.
 */
#include "crypto/mayo3/symmetric.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace stravine::crypto::mayo3::detail {
namespace {

struct MdCtxFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};

[[noreturn]] void fail(const char* what) { throw std::runtime_error(std::string("MAYO-3: ") + what + " failed"); }

// Fetched once: implicit fetching on every call costs more than hashing the short inputs.
const EVP_MD* shake256_md() {
  // If the fetch fails, the static keeps the null pointer, so later calls throw as well and do not
  // fetch again.
  static EVP_MD* md = EVP_MD_fetch(nullptr, "SHAKE256", nullptr);
  if (md == nullptr) fail("fetching SHAKE256");
  return md;
}
const EVP_CIPHER* aes128_ctr() {
  static EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, "AES-128-CTR", nullptr);
  if (cipher == nullptr) fail("fetching AES-128-CTR");
  return cipher;
}

}  // namespace

void prefetch_primitives() {
  (void)shake256_md();
  (void)aes128_ctr();
}

void shake256(std::initializer_list<std::span<const std::uint8_t>> parts, std::span<std::uint8_t> out) {
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestInit_ex(ctx.get(), shake256_md(), nullptr) != 1) fail("SHAKE256 init");
  for (auto part : parts)
    if (EVP_DigestUpdate(ctx.get(), part.data(), part.size()) != 1) fail("SHAKE256 update");
  if (EVP_DigestFinalXOF(ctx.get(), out.data(), out.size()) != 1) fail("SHAKE256 output");
}

void expand_p1_p2_openssl(const std::uint8_t* seed_pk, MVec* out) {
  // The keystream is made in chunks that hold whole m-vectors (432 = lcm(54, 16)).
  constexpr int kVecsPerChunk = 304;
  constexpr int kChunkBytes = kVecsPerChunk * static_cast<int>(kMVecBytes);
  static_assert(kChunkBytes % 16 == 0);
  const std::uint8_t iv[16] = {};
  std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> ctx(EVP_CIPHER_CTX_new());
  if (!ctx || EVP_EncryptInit_ex2(ctx.get(), aes128_ctr(), seed_pk, iv, nullptr) != 1) fail("AES init");

  // 16 spare bytes let every m-vector be copied as 64 bytes and then trimmed.
  alignas(64) std::uint8_t chunk[kChunkBytes + 16] = {};
  // The context carries its counter from one chunk to the next, so the chunks form one keystream.
  // The 6966 vectors take 22 full chunks and a last one of 278 vectors, or 15012 bytes.
  for (int done = 0; done < kP1Count + kP2Count; done += kVecsPerChunk) {
    const int count = std::min(kVecsPerChunk, kP1Count + kP2Count - done);
    const int bytes = count * static_cast<int>(kMVecBytes);
    // Encryption is in place, so the previous chunk's bytes must go first: only zeros encrypt to
    // the bare keystream.
    std::fill_n(chunk, bytes, std::uint8_t{0});
    int written = 0;
    if (EVP_EncryptUpdate(ctx.get(), chunk, &written, chunk, bytes) != 1 || written != bytes) fail("AES-CTR");
    for (int i = 0; i < count; ++i) {
      MVec& w = out[done + i];
      // Copies 10 bytes past the 54 of this vector, which the next two lines clear. The last
      // vector of a full chunk starts at byte 16362 and is read up to 16426, within the 16432 of
      // the buffer.
      std::memcpy(w.limb, chunk + i * kMVecBytes, sizeof w.limb);
      w.limb[6] &= kLastLimbData;
      w.limb[7] = 0;
    }
  }
}

}  // namespace stravine::crypto::mayo3::detail
