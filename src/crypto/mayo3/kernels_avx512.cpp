// AVX-512 kernels for processors with AVX-512 (F, BW, VL), GFNI and VAES (Intel from Ice Lake,
// AMD from Zen 4): a whole m-vector is one 512-bit register, a product by a scalar is one
// GF2P8AFFINEQB, two products summed into an accumulator are one VPTERNLOG, and the AES-128-CTR
// expansion of P1 and P2 runs four blocks per VAES instruction, stored straight into the padded
// m-vector slots. The echelon form is the AVX2+GFNI set's.
#include "crypto/mayo3/kernels.hpp"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <cpuid.h>
#include <immintrin.h>

#include <algorithm>

#include "crypto/mayo3/buffer_pool.hpp"
#include "crypto/secret_bytes.hpp"

#define STRAVINE_TARGET __attribute__((target("avx512f,avx512bw,avx512vl,gfni,vaes,aes,avx2")))

namespace stravine::crypto::mayo3::detail {
namespace {

constexpr int kMaxScalars = kK * kN;  // the largest scalar matrix any caller passes (11 x 118)

constexpr int gf16_product(int a, int b) {
  int p = 0;
  for (int bit = 0; bit < 4; ++bit)
    if (b >> bit & 1) p ^= a << bit;
  for (int bit = 6; bit >= 4; --bit)
    if (p >> bit & 1) p ^= 0x13 << (bit - 4);  // x^4 = x + 1
  return p;
}

// The 8 x 8 bit matrix diag(M_b, M_b) of multiplication by b on both nibbles of a byte; row i
// (the input bits feeding output bit i) is byte 7 - i.
constexpr std::uint64_t matrix_of(int m) {
  std::uint64_t a = 0;
  for (int i = 0; i < 4; ++i) {
    std::uint64_t row = 0;
    for (int j = 0; j < 4; ++j)
      if (gf16_product(m, 1 << j) >> i & 1) row |= std::uint64_t{1} << j;
    a |= row << (8 * (7 - i));
    a |= (row << 4) << (8 * (3 - i));
  }
  return a;
}
constexpr std::uint64_t kPowerMatrices[4] = {matrix_of(1), matrix_of(2), matrix_of(4), matrix_of(8)};

// One matrix per scalar, built branch-free.
void make_matrices(const std::uint8_t* scalars, int count, std::uint64_t* out) {
  for (int i = 0; i < count; ++i) {
    const std::uint64_t b = value_barrier<std::uint64_t>(scalars[i]);
    std::uint64_t m = 0;
    for (unsigned k = 0; k < 4; ++k) m ^= kPowerMatrices[k] & bit_mask(b, k);
    out[i] = m;
  }
}

// Matrices from a shared pool, wiped after use (see TableScratch in kernels_x86.inc).
class Matrices {
public:
  Matrices(const std::uint8_t* scalars, int count) : data_(static_cast<std::uint64_t*>(pool().take())), count_(count) {
    make_matrices(scalars, count, data_);
  }
  ~Matrices() {
    secure_wipe(data_, sizeof(std::uint64_t) * count_);
    pool().give_back(data_);
  }
  Matrices(const Matrices&) = delete;
  Matrices& operator=(const Matrices&) = delete;
  const std::uint64_t* data() const { return data_; }

private:
  static BufferPool& pool() {
    static BufferPool matrices(sizeof(std::uint64_t) * kMaxScalars, false);  // wiped above, as far as used
    return matrices;
  }
  std::uint64_t* data_;
  int count_;
};

STRAVINE_TARGET inline __m512i load(const MVec& v) { return _mm512_loadu_si512(v.limb); }
STRAVINE_TARGET inline void store(MVec& v, __m512i x) { _mm512_storeu_si512(v.limb, x); }
STRAVINE_TARGET inline __m512i times(__m512i v, std::uint64_t matrix) {
  return _mm512_gf2p8affine_epi64_epi8(v, _mm512_set1_epi64(static_cast<long long>(matrix)), 0);
}
// acc ^ a ^ b
STRAVINE_TARGET inline __m512i xor3(__m512i acc, __m512i a, __m512i b) {
  return _mm512_ternarylogic_epi64(acc, a, b, 0x96);
}

// out[r][c] += sum over t of X[t][c] * M[r][t]: over t >= r for an upper-triangular M (rows
// stored from the diagonal on), over all t for a dense M. Two entries per step.
template <int W, bool Upper>
STRAVINE_TARGET void rows_times(const MVec* m, int rows, int cols, const std::uint64_t* x, MVec* out) {
  const MVec* entry = m;
  for (int r = 0; r < rows; ++r) {
    const int first = Upper ? r : 0;
    __m512i acc[W];
    for (int c = 0; c < W; ++c) acc[c] = load(out[r * W + c]);
    int t = first;
    for (; t + 1 < cols; t += 2) {
      const __m512i v0 = load(entry[t - first]), v1 = load(entry[t + 1 - first]);
      for (int c = 0; c < W; ++c) acc[c] = xor3(acc[c], times(v0, x[t * W + c]), times(v1, x[(t + 1) * W + c]));
    }
    if (t < cols) {
      const __m512i v = load(entry[t - first]);
      for (int c = 0; c < W; ++c) acc[c] = _mm512_xor_si512(acc[c], times(v, x[t * W + c]));
    }
    for (int c = 0; c < W; ++c) store(out[r * W + c], acc[c]);
    entry += cols - first;
  }
}

// out[t][c] += sum over r <= t of X[r][c] * U[r][t], rows of U in blocks of 16 (see
// kernels_x86.inc).
template <int W>
STRAVINE_TARGET void upper_transposed(const MVec* u, int size, const std::uint64_t* x, MVec* out) {
  constexpr int kBlock = 16;
  for (int r0 = 0; r0 < size; r0 += kBlock) {
    const int r1 = std::min(size, r0 + kBlock);
    const MVec* diagonal[kBlock];
    for (int r = r0; r < r1; ++r) diagonal[r - r0] = u + upper_index(r, r, size);
    for (int t = r0; t < size; ++t) {
      const int last = std::min(r1, t + 1);
      __m512i acc[W];
      for (int c = 0; c < W; ++c) acc[c] = load(out[t * W + c]);
      int r = r0;
      for (; r + 1 < last; r += 2) {
        const __m512i v0 = load(diagonal[r - r0][t - r]), v1 = load(diagonal[r + 1 - r0][t - r - 1]);
        for (int c = 0; c < W; ++c) acc[c] = xor3(acc[c], times(v0, x[r * W + c]), times(v1, x[(r + 1) * W + c]));
      }
      if (r < last) {
        const __m512i v = load(diagonal[r - r0][t - r]);
        for (int c = 0; c < W; ++c) acc[c] = _mm512_xor_si512(acc[c], times(v, x[r * W + c]));
      }
      for (int c = 0; c < W; ++c) store(out[t * W + c], acc[c]);
    }
  }
}

// out[i][c] += sum over r of Y[i][r] * D[r][c], matrices of Y transposed (rows x H).
template <int H>
STRAVINE_TARGET void scalars_times_d(const std::uint64_t* yt, int rows, const MVec* d, int w, MVec* out) {
  for (int c = 0; c < w; ++c) {
    __m512i acc[H];
    for (int i = 0; i < H; ++i) acc[i] = load(out[i * w + c]);
    int r = 0;
    for (; r + 1 < rows; r += 2) {
      const __m512i v0 = load(d[r * w + c]), v1 = load(d[(r + 1) * w + c]);
      for (int i = 0; i < H; ++i) acc[i] = xor3(acc[i], times(v0, yt[r * H + i]), times(v1, yt[(r + 1) * H + i]));
    }
    if (r < rows) {
      const __m512i v = load(d[r * w + c]);
      for (int i = 0; i < H; ++i) acc[i] = _mm512_xor_si512(acc[i], times(v, yt[r * H + i]));
    }
    for (int i = 0; i < H; ++i) store(out[i * w + c], acc[i]);
  }
}

bool supported(int width, int scalars) { return (width == kO || width == kK) && scalars <= kMaxScalars; }

void upper_times(const MVec* u, int size, const std::uint8_t* x, int w, MVec* out) {
  if (!supported(w, size * w)) return portable_kernels().upper_times(u, size, x, w, out);
  const Matrices m(x, size * w);
  if (w == kO)
    rows_times<kO, true>(u, size, size, m.data(), out);
  else
    rows_times<kK, true>(u, size, size, m.data(), out);
}

void upper_transposed_times(const MVec* u, int size, const std::uint8_t* x, int w, MVec* out) {
  if (!supported(w, size * w)) return portable_kernels().upper_transposed_times(u, size, x, w, out);
  const Matrices m(x, size * w);
  if (w == kO)
    upper_transposed<kO>(u, size, m.data(), out);
  else
    upper_transposed<kK>(u, size, m.data(), out);
}

// Two passes, each with its accumulators in registers. A single pass over U (two rows' products
// in registers, the transposed product added into memory row by row) measured slower here: it
// reads P1 once but moves four times as many accumulators through the caches.
void upper_and_transposed_times(const MVec* u, int size, const std::uint8_t* x, int w, MVec* out, MVec* out_t) {
  upper_times(u, size, x, w, out);
  upper_transposed_times(u, size, x, w, out_t);
}

void dense_times(const MVec* d, int rows, int cols, const std::uint8_t* x, int w, MVec* out) {
  if (!supported(w, cols * w)) return portable_kernels().dense_times(d, rows, cols, x, w, out);
  const Matrices m(x, cols * w);
  if (w == kO)
    rows_times<kO, false>(d, rows, cols, m.data(), out);
  else
    rows_times<kK, false>(d, rows, cols, m.data(), out);
}

void scalars_times(const std::uint8_t* y, int h, int rows, const MVec* d, int w, MVec* out) {
  if (!supported(h, rows * h)) return portable_kernels().scalars_times(y, h, rows, d, w, out);
  std::uint8_t yt[kMaxScalars];
  for (int i = 0; i < h; ++i)
    for (int r = 0; r < rows; ++r) yt[r * h + i] = y[i * rows + r];
  const Matrices m(yt, rows * h);
  secure_wipe(yt, sizeof yt);
  if (h == kO)
    scalars_times_d<kO>(m.data(), rows, d, w, out);
  else
    scalars_times_d<kK>(m.data(), rows, d, w, out);
}

void upper_beside_dense_times(const MVec* u, const MVec* d, int size, int cols, const std::uint8_t* xu,
                              const std::uint8_t* xd, int w, MVec* out) {
  upper_times(u, size, xu, w, out);
  if (cols > 0) dense_times(d, size, cols, xd, w, out);
}

// x in all four 128-bit lanes (through scalars: GCC 12 warns inside its own 128-bit broadcast).
STRAVINE_TARGET inline __m512i broadcast128(__m128i x) {
  const long long lo = _mm_cvtsi128_si64(x), hi = _mm_extract_epi64(x, 1);
  return _mm512_set_epi64(hi, lo, hi, lo, hi, lo, hi, lo);
}

// AES-128 round keys (FIPS 197 key expansion), broadcast to the four 128-bit lanes.
template <int Rcon>
STRAVINE_TARGET inline __m128i next_round_key(__m128i key) {
  const __m128i t = _mm_shuffle_epi32(_mm_aeskeygenassist_si128(key, Rcon), 0xff);
  key = _mm_xor_si128(key, _mm_slli_si128(key, 4));
  key = _mm_xor_si128(key, _mm_slli_si128(key, 8));
  return _mm_xor_si128(key, t);
}

// The keystream in groups of 8 m-vectors (432 bytes = 27 blocks, made as 7 registers of 4
// blocks; the 28th block is not used), each m-vector loaded with a 54-byte mask and stored as
// a whole 64-byte slot, so its padding is written zero in the same store.
STRAVINE_TARGET void expand_p1_p2_vaes(const std::uint8_t* seed_pk, MVec* out) {
  __m128i rk[11];
  rk[0] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(seed_pk));
  rk[1] = next_round_key<0x01>(rk[0]);
  rk[2] = next_round_key<0x02>(rk[1]);
  rk[3] = next_round_key<0x04>(rk[2]);
  rk[4] = next_round_key<0x08>(rk[3]);
  rk[5] = next_round_key<0x10>(rk[4]);
  rk[6] = next_round_key<0x20>(rk[5]);
  rk[7] = next_round_key<0x40>(rk[6]);
  rk[8] = next_round_key<0x80>(rk[7]);
  rk[9] = next_round_key<0x1b>(rk[8]);
  rk[10] = next_round_key<0x36>(rk[9]);
  __m512i key[11];
  for (int i = 0; i < 11; ++i) key[i] = broadcast128(rk[i]);

  constexpr int kGroup = 8, kRegs = 7;
  static_assert(kGroup * kMVecBytes == 27 * 16);
  alignas(64) std::uint8_t stream[kRegs * 64];
  // Counter blocks: 12 zero bytes, then the block number big-endian (the last 32-bit lane).
  const __m512i lane_step = _mm512_set_epi32(3, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0);
  const __m512i byte_swap = broadcast128(_mm_set_epi8(12, 13, 14, 15, 8, 9, 10, 11, 4, 5, 6, 7, 0, 1, 2, 3));
  constexpr __mmask64 kMVecMask = (std::uint64_t{1} << kMVecBytes) - 1;
  constexpr int kTotal = kP1Count + kP2Count;
  std::uint32_t block = 0;
  for (int done = 0; done < kTotal; done += kGroup, block += 27) {
    __m512i x[kRegs];
    for (int j = 0; j < kRegs; ++j) {
      const __m512i counter = _mm512_add_epi32(_mm512_set1_epi32(static_cast<int>(block + 4 * j)), lane_step);
      // Only the last lane of each block carries the counter; the others must be zero.
      const __m512i ctr = _mm512_maskz_mov_epi32(0x8888, counter);
      x[j] = _mm512_xor_si512(_mm512_shuffle_epi8(ctr, byte_swap), key[0]);
    }
    for (int round = 1; round < 10; ++round)
      for (int j = 0; j < kRegs; ++j) x[j] = _mm512_aesenc_epi128(x[j], key[round]);
    for (int j = 0; j < kRegs; ++j) _mm512_store_si512(stream + 64 * j, _mm512_aesenclast_epi128(x[j], key[10]));
    const int count = std::min(kGroup, kTotal - done);
    for (int i = 0; i < count; ++i) store(out[done + i], _mm512_maskz_loadu_epi8(kMVecMask, stream + i * kMVecBytes));
  }
  secure_wipe(rk, sizeof rk);
  secure_wipe(key, sizeof key);
}

// VAES: CPUID leaf 7, ECX bit 9 (not every compiler's __builtin_cpu_supports knows it); the
// AVX-512 check below covers the operating system's saving of the registers.
bool has_vaes() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  return __get_cpuid_count(7, 0, &a, &b, &c, &d) != 0 && (c >> 9 & 1) != 0;
}

bool processor_supported() {
  __builtin_cpu_init();  // may run before static constructors (test registration)
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
         __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("gfni") && __builtin_cpu_supports("aes") &&
         has_vaes() && gfni_kernels() != nullptr;
}

}  // namespace

const Kernels* avx512_kernels() {
  static const bool supported = processor_supported();
  if (!supported) return nullptr;
  static const Kernels set = [] {
    Kernels k = *gfni_kernels();  // the echelon form
    k.name = "avx512";
    k.upper_times = upper_times;
    k.upper_transposed_times = upper_transposed_times;
    k.upper_and_transposed_times = upper_and_transposed_times;
    k.dense_times = dense_times;
    k.scalars_times = scalars_times;
    k.upper_beside_dense_times_public = upper_beside_dense_times;
    k.scalars_times_public = scalars_times;
    k.expand_p1_p2 = expand_p1_p2_vaes;
    return k;
  }();
  return &set;
}

}  // namespace stravine::crypto::mayo3::detail
#else
const stravine::crypto::mayo3::detail::Kernels* stravine::crypto::mayo3::detail::avx512_kernels() { return nullptr; }
#endif
