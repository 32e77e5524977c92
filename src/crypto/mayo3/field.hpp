#pragma once
// GF(16) = GF(2)[x]/(x^4 + x + 1) and m-vectors: 108 field elements packed four bits each
// (element a in limb a/16 at bit 4*(a%16)), held in eight 64-bit limbs. Limb 7 and the top
// four elements of limb 6 are padding and always zero. Everything here is branch-free and
// never indexes memory with a field element, so it is safe on secret values.
#include <bit>
#include <cstdint>
#include <cstring>

#include "crypto/mayo3/params.hpp"

#if __has_include(<valgrind/memcheck.h>)
#include <valgrind/memcheck.h>
#define STRAVINE_MAKE_MEM_DEFINED(p, n) VALGRIND_MAKE_MEM_DEFINED(p, n)
#else
#define STRAVINE_MAKE_MEM_DEFINED(p, n) ((void)(p), (void)(n))
#endif

namespace stravine::crypto::mayo3::detail {

static_assert(std::endian::native == std::endian::little, "m-vectors are loaded as little-endian limbs");

// Keeps the compiler from reasoning about a value (and so from turning masks into branches).
template <class T>
inline T value_barrier(T x) {
#if defined(__GNUC__)
  __asm__("" : "+r"(x));
#endif
  return x;
}

// Marks a value derived from secrets as public. The constant-time check runs signing under
// valgrind with the secret seed undefined: any branch or memory index that depends on it is
// reported, except on values passed through here (only whether an attempt must be retried).
template <class T>
inline T declassify(T x) {
  STRAVINE_MAKE_MEM_DEFINED(&x, sizeof x);
  return x;
}

// All ones if bit `bit` of v is set, else zero.
inline std::uint64_t bit_mask(std::uint64_t v, unsigned bit) { return -(value_barrier(v) >> bit & 1); }
// All ones if v != 0, else zero (v < 2^63).
inline std::uint64_t nonzero_mask(std::uint64_t v) { return -((value_barrier(v) | (0 - v)) >> 63); }

inline std::uint8_t gf16_mul(std::uint8_t a, std::uint8_t b) {
  const std::uint32_t x = value_barrier<std::uint32_t>(a), y = b;
  std::uint32_t p = ((x & 1) * y) ^ ((x & 2) * y) ^ ((x & 4) * y) ^ ((x & 8) * y);
  const std::uint32_t top = p & 0x70;  // x^4 = x + 1
  p ^= (top >> 4) ^ (top >> 3);
  return static_cast<std::uint8_t>(p & 15);
}

// a^14 = a^-1 for a != 0, and 0 for 0.
inline std::uint8_t gf16_inv(std::uint8_t a) {
  const std::uint8_t a2 = gf16_mul(a, a), a4 = gf16_mul(a2, a2), a8 = gf16_mul(a4, a4);
  return gf16_mul(gf16_mul(a8, a4), a2);
}

// Nibble packing, low nibble first.
inline void decode_elements(const std::uint8_t* in, std::uint8_t* out, int count) {
  for (int i = 0; i < count / 2; ++i) {
    out[2 * i] = in[i] & 15;
    out[2 * i + 1] = in[i] >> 4;
  }
}
inline void encode_elements(const std::uint8_t* in, std::uint8_t* out, int count) {
  for (int i = 0; i < count / 2; ++i) out[i] = static_cast<std::uint8_t>(in[2 * i] | in[2 * i + 1] << 4);
}

inline constexpr int kLimbs = 8;  // 7 carry data; the 8th keeps vectors at 64 bytes for SIMD
inline constexpr int kDataLimbs = 7;
inline constexpr std::uint64_t kTopBits = 0x8888888888888888ULL;
// Limb 6 holds elements 96..107 in its low 48 bits; its top 16 bits are padding.
inline constexpr std::uint64_t kLastLimbData = 0x0000FFFFFFFFFFFFULL;

struct MVec {
  std::uint64_t limb[kLimbs];
};

inline void load_mvec(MVec& w, const std::uint8_t* bytes) {
  w = MVec{};
  std::memcpy(w.limb, bytes, kMVecBytes);
}
inline void store_mvec(const MVec& w, std::uint8_t* bytes) { std::memcpy(bytes, w.limb, kMVecBytes); }

inline void add(MVec& acc, const MVec& w) {
  for (int i = 0; i < kLimbs; ++i) acc.limb[i] ^= w.limb[i];
}

// Every element times x.
inline std::uint64_t mul_x(std::uint64_t w) {
  const std::uint64_t top = w & kTopBits;
  return ((w ^ top) << 1) ^ ((top >> 3) * 3);
}

// w, w*x, w*x^2, w*x^3: with these, any scalar multiple is four masked XORs.
struct MVecMultiples {
  MVec by[4];
};

inline void make_multiples(const MVec& w, MVecMultiples& m) {
  m.by[0] = w;
  for (int k = 1; k < 4; ++k)
    for (int i = 0; i < kLimbs; ++i) m.by[k].limb[i] = mul_x(m.by[k - 1].limb[i]);
}

// Masks selecting the multiples that make up the scalar b.
struct ScalarMasks {
  std::uint64_t bit[4];
};
inline ScalarMasks scalar_masks(std::uint8_t b) {
  return {{bit_mask(b, 0), bit_mask(b, 1), bit_mask(b, 2), bit_mask(b, 3)}};
}

inline void mul_add(MVec& acc, const MVecMultiples& m, const ScalarMasks& s) {
  for (int i = 0; i < kDataLimbs; ++i)
    acc.limb[i] ^= (m.by[0].limb[i] & s.bit[0]) ^ (m.by[1].limb[i] & s.bit[1]) ^ (m.by[2].limb[i] & s.bit[2]) ^
                   (m.by[3].limb[i] & s.bit[3]);
}

// acc += b * w for a single use of w.
inline void mul_add(MVec& acc, const MVec& w, std::uint8_t b) {
  const ScalarMasks s = scalar_masks(b);
  for (int i = 0; i < kDataLimbs; ++i) {
    const std::uint64_t w1 = mul_x(w.limb[i]), w2 = mul_x(w1), w3 = mul_x(w2);
    acc.limb[i] ^= (w.limb[i] & s.bit[0]) ^ (w1 & s.bit[1]) ^ (w2 & s.bit[2]) ^ (w3 & s.bit[3]);
  }
}

// Element a of w.
inline std::uint8_t element(const MVec& w, int a) {
  return static_cast<std::uint8_t>(w.limb[a / 16] >> (4 * (a % 16)) & 15);
}

// w * z mod f(z), f(z) = z^108 + 7 z^3 + z^2 + 8: shift up one element, fold the top one back
// with the tail [8, 0, 1, 7].
inline void mul_z(MVec& w) {
  const std::uint8_t top = static_cast<std::uint8_t>(w.limb[6] >> 44 & 15);
  for (int i = kDataLimbs - 1; i > 0; --i) w.limb[i] = w.limb[i] << 4 | w.limb[i - 1] >> 60;
  w.limb[0] <<= 4;
  w.limb[6] &= kLastLimbData;
  w.limb[0] ^= std::uint64_t{gf16_mul(top, 8)} | std::uint64_t{top} << 8 | std::uint64_t{gf16_mul(top, 7)} << 12;
}

inline bool equal(const MVec& a, const MVec& b) {
  std::uint64_t diff = 0;
  for (int i = 0; i < kLimbs; ++i) diff |= a.limb[i] ^ b.limb[i];
  return diff == 0;
}

}  // namespace stravine::crypto::mayo3::detail
