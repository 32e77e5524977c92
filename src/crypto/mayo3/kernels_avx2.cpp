// AVX2 kernels. An m-vector is two 256-bit halves (elements 0..63 and 64..127). A product
// b * v is two byte shuffles: the low and the high nibbles of v index a 16-entry table of the
// multiples of b (the shuffle selects within registers, so no memory is indexed by secrets).
// The tables of all scalars of a call are made first, branch-free, and wiped at the end.
#include "crypto/mayo3/kernels.hpp"
#include "crypto/mayo3/solve.hpp"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>

#include <array>
#include <memory>

#include "crypto/secret_bytes.hpp"

#define STRAVINE_AVX2 __attribute__((target("avx2")))

namespace stravine::crypto::mayo3::detail {
namespace {

// The products of one scalar b with every nibble value, for low nibbles (lo) and already
// shifted into the high nibble (hi), repeated in both 128-bit lanes.
struct Table {
  __m256i lo, hi;
};

constexpr int kMaxScalars = kK * kN;  // the largest scalar matrix any caller passes (11 x 118)

// Multiples of x^k by every nibble value: the tables of b are XORs of these selected by b's bits.
constexpr std::array<std::array<std::uint8_t, 16>, 4> kPowerRows = [] {
  std::array<std::array<std::uint8_t, 16>, 4> rows{};
  for (int k = 0; k < 4; ++k)
    for (int j = 0; j < 16; ++j) {
      int p = j << k;  // j * x^k before reduction (degree <= 6)
      for (int bit = 6; bit >= 4; --bit)
        if (p >> bit & 1) p ^= 0x13 << (bit - 4);  // x^4 = x + 1
      rows[k][j] = static_cast<std::uint8_t>(p);
    }
  return rows;
}();

STRAVINE_AVX2 void make_tables(const std::uint8_t* scalars, int count, Table* tables) {
  __m256i power[4];
  for (int k = 0; k < 4; ++k)
    power[k] = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(kPowerRows[k].data())));
  for (int i = 0; i < count; ++i) {
    const std::uint32_t b = value_barrier<std::uint32_t>(scalars[i]);
    __m256i t = _mm256_setzero_si256();
    for (int k = 0; k < 4; ++k)
      t = _mm256_xor_si256(t, _mm256_and_si256(power[k], _mm256_set1_epi8(static_cast<char>(0 - (b >> k & 1)))));
    tables[i].lo = t;
    tables[i].hi = _mm256_slli_epi16(t, 4);
  }
}

// Scratch tables of the calling thread, wiped after each use.
class TableScratch {
public:
  TableScratch(const std::uint8_t* scalars, int count) : count_(count) {
    thread_local std::unique_ptr<Table[]> buffer(new Table[kMaxScalars]);
    tables_ = buffer.get();
    make_tables(scalars, count, tables_);
  }
  ~TableScratch() { secure_wipe(tables_, sizeof(Table) * count_); }
  TableScratch(const TableScratch&) = delete;
  TableScratch& operator=(const TableScratch&) = delete;
  const Table* data() const { return tables_; }

private:
  Table* tables_;
  int count_;
};

STRAVINE_AVX2 inline __m256i load_half(const MVec& v, int h) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(v.limb + 4 * h));
}
STRAVINE_AVX2 inline void store_half(MVec& v, int h, __m256i x) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(v.limb + 4 * h), x);
}

// acc[c] += tables[c] * v for c < W, with v one half of an m-vector.
template <int W>
STRAVINE_AVX2 inline void mul_add_row(__m256i* acc, __m256i v, const Table* tables) {
  const __m256i nibble = _mm256_set1_epi8(0x0f);
  const __m256i lo = _mm256_and_si256(v, nibble);
  const __m256i hi = _mm256_and_si256(_mm256_srli_epi16(v, 4), nibble);
  for (int c = 0; c < W; ++c)
    acc[c] = _mm256_xor_si256(acc[c], _mm256_xor_si256(_mm256_shuffle_epi8(tables[c].lo, lo),
                                                       _mm256_shuffle_epi8(tables[c].hi, hi)));
}

// out[r][c] += sum over t of X[t][c] * M[r][t], for t in [first(r), size) with M's row r stored
// contiguously from `row_start(r)`.
template <int W, bool Upper>
STRAVINE_AVX2 void rows_times(const MVec* m, int rows, int cols, const Table* tables, MVec* out) {
  const MVec* entry = m;
  for (int r = 0; r < rows; ++r) {
    const int first = Upper ? r : 0;
    for (int h = 0; h < 2; ++h) {
      __m256i acc[W];
      for (int c = 0; c < W; ++c) acc[c] = load_half(out[r * W + c], h);
      for (int t = first; t < cols; ++t) mul_add_row<W>(acc, load_half(entry[t - first], h), tables + t * W);
      for (int c = 0; c < W; ++c) store_half(out[r * W + c], h, acc[c]);
    }
    entry += cols - first;
  }
}

// out[t][c] += sum over r <= t of X[r][c] * U[r][t]: column t of U is gathered with the
// accumulators of out's row t held in registers.
template <int W>
STRAVINE_AVX2 void upper_transposed(const MVec* u, int size, const Table* tables, MVec* out) {
  for (int t = 0; t < size; ++t)
    for (int h = 0; h < 2; ++h) {
      __m256i acc[W];
      for (int c = 0; c < W; ++c) acc[c] = load_half(out[t * W + c], h);
      for (int r = 0; r <= t; ++r) mul_add_row<W>(acc, load_half(u[upper_index(r, t, size)], h), tables + r * W);
      for (int c = 0; c < W; ++c) store_half(out[t * W + c], h, acc[c]);
    }
}

// out[i][c] += sum over r of Y[i][r] * D[r][c]: for each column c, the H accumulators
// out[0..H)[c] stay in registers; tables are of Y transposed.
template <int H>
STRAVINE_AVX2 void scalars_times_d(const Table* tables_yt, int rows, const MVec* d, int w, MVec* out) {
  for (int c = 0; c < w; ++c)
    for (int h = 0; h < 2; ++h) {
      __m256i acc[H];
      for (int i = 0; i < H; ++i) acc[i] = load_half(out[i * w + c], h);
      for (int r = 0; r < rows; ++r) mul_add_row<H>(acc, load_half(d[r * w + c], h), tables_yt + r * H);
      for (int i = 0; i < H; ++i) store_half(out[i * w + c], h, acc[i]);
    }
}

// Widths used by MAYO-3: o = 10 and k = 11.
template <template <int> class Op, class... Args>
void with_width(int w, Args&&... args) {
  if (w == kO)
    Op<kO>::run(args...);
  else
    Op<kK>::run(args...);
}

template <int W>
struct UpperOp {
  static void run(const MVec* u, int size, const Table* t, MVec* out) { rows_times<W, true>(u, size, size, t, out); }
};
template <int W>
struct DenseOp {
  static void run(const MVec* d, int rows, int cols, const Table* t, MVec* out) {
    rows_times<W, false>(d, rows, cols, t, out);
  }
};
template <int W>
struct TransposedOp {
  static void run(const MVec* u, int size, const Table* t, MVec* out) { upper_transposed<W>(u, size, t, out); }
};
template <int H>
struct ScalarsOp {
  static void run(const Table* t, int rows, const MVec* d, int w, MVec* out) { scalars_times_d<H>(t, rows, d, w, out); }
};

void upper_times(const MVec* u, int size, const std::uint8_t* x, int w, MVec* out) {
  const TableScratch tables(x, size * w);
  with_width<UpperOp>(w, u, size, tables.data(), out);
}

void upper_transposed_times(const MVec* u, int size, const std::uint8_t* x, int w, MVec* out) {
  const TableScratch tables(x, size * w);
  with_width<TransposedOp>(w, u, size, tables.data(), out);
}

void dense_times(const MVec* d, int rows, int cols, const std::uint8_t* x, int w, MVec* out) {
  const TableScratch tables(x, cols * w);
  with_width<DenseOp>(w, d, rows, cols, tables.data(), out);
}

void scalars_times(const std::uint8_t* y, int h, int rows, const MVec* d, int w, MVec* out) {
  // Tables in the order the accumulation reads them: Y transposed (rows x h).
  std::uint8_t yt[kMaxScalars];
  for (int i = 0; i < h; ++i)
    for (int r = 0; r < rows; ++r) yt[r * h + i] = y[i * rows + r];
  const TableScratch tables(yt, rows * h);
  secure_wipe(yt, sizeof yt);
  with_width<ScalarsOp>(h, tables.data(), rows, d, w, out);
}

STRAVINE_AVX2 inline __m256i broadcast_mask(std::uint64_t mask) { return _mm256_set1_epi64x(static_cast<long long>(mask)); }

// Every element times x (see mul_x in field.hpp), on a half m-vector.
STRAVINE_AVX2 inline __m256i mul_x_half(__m256i w) {
  const __m256i top = _mm256_and_si256(w, _mm256_set1_epi8(static_cast<char>(0x88)));
  return _mm256_xor_si256(_mm256_slli_epi16(_mm256_xor_si256(w, top), 1),
                          _mm256_xor_si256(_mm256_srli_epi16(top, 3), _mm256_srli_epi16(top, 2)));
}

// The same procedure as echelon_form_portable, on rows held as two 256-bit halves.
STRAVINE_AVX2 void echelon_form(MVec* rows) {
  std::uint64_t pr = 0;  // rows that already hold a pivot (secret)
  for (int pc = 0; pc < kAugmentedCols; ++pc) {
    const int lo = std::max(0, pc - 3);
    const int hi = std::min(kM - 1, pc);
    const int limb = pc / 16, shift = 4 * (pc % 16);

    __m256i cand[2] = {_mm256_setzero_si256(), _mm256_setzero_si256()};
    std::uint64_t cand_limb = 0, found = 0;
    for (int row = lo; row <= std::min(kM - 1, hi + 32); ++row) {
      const std::uint64_t at_or_below = ~gt_mask(pr, row);
      const std::uint64_t take = at_or_below & ~found;
      const __m256i t = broadcast_mask(take);
      for (int h = 0; h < 2; ++h) cand[h] = _mm256_xor_si256(cand[h], _mm256_and_si256(load_half(rows[row], h), t));
      cand_limb ^= rows[row].limb[limb] & take;
      found |= at_or_below & nonzero_mask(rows[row].limb[limb] >> shift & 15);
    }
    const std::uint8_t p = static_cast<std::uint8_t>(cand_limb >> shift & 15);
    const std::uint64_t p_nonzero = nonzero_mask(p);

    // norm = cand / p, then its multiples by x, x^2, x^3.
    const std::uint8_t inv = gf16_inv(p);
    __m256i mult[4][2];
    for (int h = 0; h < 2; ++h) {
      mult[0][h] = cand[h];
      for (int k = 1; k < 4; ++k) mult[k][h] = mul_x_half(mult[k - 1][h]);
    }
    __m256i norm[2];
    for (int h = 0; h < 2; ++h) {
      norm[h] = _mm256_setzero_si256();
      for (int k = 0; k < 4; ++k)
        norm[h] = _mm256_xor_si256(norm[h], _mm256_and_si256(mult[k][h], broadcast_mask(bit_mask(inv, k))));
    }
    for (int h = 0; h < 2; ++h) {
      mult[0][h] = norm[h];
      for (int k = 1; k < 4; ++k) mult[k][h] = mul_x_half(mult[k - 1][h]);
    }

    for (int row = lo; row <= hi; ++row) {
      const __m256i put = broadcast_mask(eq_mask(row, pr) & p_nonzero);
      for (int h = 0; h < 2; ++h) store_half(rows[row], h, _mm256_blendv_epi8(load_half(rows[row], h), norm[h], put));
    }
    for (int row = lo; row < kM; ++row) {
      const std::uint64_t factor = (rows[row].limb[limb] >> shift & 15) & gt_mask(row, pr);
      __m256i m[4];
      for (int k = 0; k < 4; ++k) m[k] = broadcast_mask(bit_mask(factor, static_cast<unsigned>(k)));
      for (int h = 0; h < 2; ++h) {
        __m256i acc = load_half(rows[row], h);
        for (int k = 0; k < 4; ++k) acc = _mm256_xor_si256(acc, _mm256_and_si256(mult[k][h], m[k]));
        store_half(rows[row], h, acc);
      }
    }
    pr += p_nonzero & 1;
  }
}

constexpr Kernels kAvx2{"avx2",      upper_times,   upper_transposed_times,
                        dense_times, scalars_times, echelon_form};

}  // namespace

const Kernels* avx2_kernels() { return __builtin_cpu_supports("avx2") ? &kAvx2 : nullptr; }

}  // namespace stravine::crypto::mayo3::detail

#else

namespace stravine::crypto::mayo3::detail {
const Kernels* avx2_kernels() { return nullptr; }
}  // namespace stravine::crypto::mayo3::detail

#endif
