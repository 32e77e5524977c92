#include "crypto/mayo3/solve.hpp"

#include <algorithm>

namespace stravine::crypto::mayo3::detail {
namespace {

using Row = std::uint64_t[7];
constexpr int kCols = kKO + 1;  // A and the right-hand side

inline std::uint8_t get(const Row& row, int col) { return static_cast<std::uint8_t>(row[col / 16] >> (4 * (col % 16)) & 15); }

// Masks over secret small integers (0 <= a, b < 2^31).
inline std::uint64_t eq_mask(std::uint64_t a, std::uint64_t b) { return ~nonzero_mask(a ^ b); }
// (The barriers keep the compiler from merging the row counter and pr into one induction
// variable, which would make the loop's exit test depend on the secret.)
inline std::uint64_t gt_mask(std::uint64_t a, std::uint64_t b) { return 0 - ((value_barrier(b) - value_barrier(a)) >> 63); }

// Multiples of a row by 1, x, x^2, x^3, for scaling it by secret factors.
struct RowMultiples {
  std::uint64_t by[4][7];
};

void row_multiples(const Row& row, RowMultiples& m) {
  for (int i = 0; i < 7; ++i) {
    m.by[0][i] = row[i];
    for (int k = 1; k < 4; ++k) m.by[k][i] = mul_x(m.by[k - 1][i]);
  }
}

inline void row_mul_add(Row& acc, const RowMultiples& m, std::uint8_t f) {
  const ScalarMasks s = scalar_masks(f);
  for (int i = 0; i < 7; ++i)
    acc[i] ^= (m.by[0][i] & s.bit[0]) ^ (m.by[1][i] & s.bit[1]) ^ (m.by[2][i] & s.bit[2]) ^ (m.by[3][i] & s.bit[3]);
}

// Row echelon form with leading ones, without row swaps: for each column, rows at and below
// the next pivot row are added into a candidate until its entry is nonzero. The search and
// elimination windows are those of the MAYO reference (a full-rank pseudo-random system has
// its pivots inside them except with negligible probability).
void echelon_form(Row* rows) {
  std::uint64_t pr = 0;  // rows that already hold a pivot (secret)
  RowMultiples norm_multiples;
  for (int pc = 0; pc < kCols; ++pc) {
    const int lo = std::max(0, pc - 3);
    const int hi = std::min(kM - 1, pc);
    Row cand = {};
    for (int row = lo; row <= std::min(kM - 1, hi + 32); ++row) {
      const std::uint64_t cand_zero = ~nonzero_mask(get(cand, pc));
      const std::uint64_t take = eq_mask(row, pr) | (gt_mask(row, pr) & cand_zero);
      for (int i = 0; i < 7; ++i) cand[i] ^= rows[row][i] & take;
    }
    const std::uint8_t p = get(cand, pc);
    const std::uint64_t p_nonzero = nonzero_mask(p);
    Row norm = {};
    row_multiples(cand, norm_multiples);
    row_mul_add(norm, norm_multiples, gf16_inv(p));

    for (int row = lo; row <= hi; ++row) {
      const std::uint64_t put = eq_mask(row, pr) & p_nonzero;
      for (int i = 0; i < 7; ++i) rows[row][i] = (rows[row][i] & ~put) | (norm[i] & put);
    }
    row_multiples(norm, norm_multiples);
    for (int row = lo; row < kM; ++row) {
      const auto factor = static_cast<std::uint8_t>(get(rows[row], pc) & gt_mask(row, pr));
      row_mul_add(rows[row], norm_multiples, factor);
    }
    pr += p_nonzero & 1;
  }
}

}  // namespace

bool sample_solution(const MVec* a_columns, const MVec& y, const std::uint8_t* r, std::uint8_t* x,
                     SolveScratch& scratch) {
  // y' = y + A r, then the augmented matrix [A | y'] row by row.
  MVec rhs = y;
  for (int col = 0; col < kKO; ++col) mul_add(rhs, a_columns[col], r[col]);
  Row* rows = scratch.rows;
  for (int a = 0; a < kM; ++a) {
    for (int limb = 0; limb < 7; ++limb) {
      std::uint64_t packed = 0;
      for (int e = 15; e >= 0; --e) {
        const int col = limb * 16 + e;
        const std::uint8_t value = col < kKO ? element(a_columns[col], a) : col == kKO ? element(rhs, a) : 0;
        packed = packed << 4 | value;
      }
      rows[a][limb] = packed;
    }
  }

  echelon_form(rows);

  // Full rank iff the last row kept a nonzero entry among the 110 columns of A. Whether the
  // attempt succeeds is public (it only decides a retry).
  std::uint64_t last = 0;
  for (int limb = 0; limb < 6; ++limb) last |= rows[kM - 1][limb];
  last |= rows[kM - 1][6] & 0x00FFFFFFFFFFFFFFULL;  // elements 96..109
  if (declassify(nonzero_mask(last) & 1) == 0) return false;

  // Back substitution: each row's pivot is its first nonzero entry within the window.
  std::uint8_t* sol = scratch.x;
  std::copy_n(r, kKO, sol);
  sol[kKO] = 0;
  for (int row = kM - 1; row >= 0; --row) {
    std::uint64_t found = 0;
    const int last_col = std::min(row + 32 / (kM - row), kKO);
    for (int col = row; col <= last_col; ++col) {
      const std::uint64_t take = nonzero_mask(get(rows[row], col)) & ~found;
      const auto u = static_cast<std::uint8_t>(get(rows[row], kKO) & take);
      sol[col] ^= u;
      for (int i = 0; i < row; ++i) {
        const std::uint8_t delta = gf16_mul(get(rows[i], col), u);
        rows[i][kKO / 16] ^= std::uint64_t{delta} << (4 * (kKO % 16));
      }
      found |= take;
    }
  }
  std::copy_n(sol, kKO, x);
  return true;
}

}  // namespace stravine::crypto::mayo3::detail
