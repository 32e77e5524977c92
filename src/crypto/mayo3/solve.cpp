#include "crypto/mayo3/solve.hpp"

#include <algorithm>

#include "crypto/mayo3/kernels.hpp"

namespace stravine::crypto::mayo3::detail {
namespace {

// Transposes a 16 x 16 matrix of nibbles held as 16 words (nibble i of w[j] is entry (j, i)),
// by swapping ever smaller blocks.
void transpose16(std::uint64_t w[16]) {
  constexpr std::uint64_t kKeep[4] = {0x00000000FFFFFFFFULL, 0x0000FFFF0000FFFFULL, 0x00FF00FF00FF00FFULL,
                                      0x0F0F0F0F0F0F0F0FULL};
  for (int stage = 0, s = 8; s > 0; ++stage, s >>= 1) {
    const int shift = 4 * s;
    for (int j = 0; j < 16; ++j) {
      if (j & s) continue;
      const std::uint64_t t = ((w[j] >> shift) ^ w[j + s]) & kKeep[stage];
      w[j + s] ^= t;
      w[j] ^= t << shift;
    }
  }
}

// Column vectors (element a = row a) to row vectors (element c = column c) and back; both
// sides hold elements in m-vector layout. `from` has `count_from` vectors of up to 112
// elements, `to` gets `count_to` vectors.
void transpose(const MVec* from, int count_from, MVec* to, int count_to) {
  for (int i = 0; i < count_to; ++i) to[i] = MVec{};
  std::uint64_t w[16];
  for (int to_limb = 0; to_limb * 16 < count_from; ++to_limb)
    for (int from_limb = 0; from_limb * 16 < count_to; ++from_limb) {
      for (int j = 0; j < 16; ++j) {
        const int v = to_limb * 16 + j;
        w[j] = v < count_from ? from[v].limb[from_limb] : 0;
      }
      transpose16(w);
      for (int i = 0; i < 16; ++i) {
        const int v = from_limb * 16 + i;
        if (v < count_to) to[v].limb[to_limb] = w[i];
      }
    }
}

// Keeps elements 0 .. count-1 of an m-vector.
void keep_first(MVec& w, int count) {
  for (int i = 0; i < kDataLimbs; ++i) {
    const int n = std::clamp(count - 16 * i, 0, 16);
    w.limb[i] &= n == 16 ? ~std::uint64_t{0} : (std::uint64_t{1} << (4 * n)) - 1;
  }
}

}  // namespace

// Without row swaps: for each column, rows from the next pivot row on are added into a
// candidate until its entry is nonzero (that is, every row up to and including the first one
// with a nonzero entry); it is scaled to a leading 1, stored as the pivot row and cleared from
// the rows below. The search and elimination windows are those of the MAYO reference (a
// full-rank pseudo-random system has its pivots inside them except with negligible
// probability).
void echelon_form_portable(MVec* rows) {
  std::uint64_t pr = 0;  // rows that already hold a pivot (secret)
  MVecMultiples multiples;
  for (int pc = 0; pc < kAugmentedCols; ++pc) {
    const int lo = std::max(0, pc - 3);
    const int hi = std::min(kM - 1, pc);
    MVec cand{};
    std::uint64_t found = 0;
    for (int row = lo; row <= std::min(kM - 1, hi + 32); ++row) {
      const std::uint64_t at_or_below = ~gt_mask(pr, row);
      const std::uint64_t take = at_or_below & ~found;
      for (int i = 0; i < kDataLimbs; ++i) cand.limb[i] ^= rows[row].limb[i] & take;
      found |= at_or_below & nonzero_mask(element(rows[row], pc));
    }
    const std::uint8_t p = element(cand, pc);
    const std::uint64_t p_nonzero = nonzero_mask(p);
    MVec norm{};
    mul_add(norm, cand, gf16_inv(p));

    for (int row = lo; row <= hi; ++row) {
      const std::uint64_t put = eq_mask(row, pr) & p_nonzero;
      for (int i = 0; i < kDataLimbs; ++i) rows[row].limb[i] = (rows[row].limb[i] & ~put) | (norm.limb[i] & put);
    }
    make_multiples(norm, multiples);
    for (int row = lo; row < kM; ++row) {
      const auto factor = static_cast<std::uint8_t>(element(rows[row], pc) & gt_mask(row, pr));
      mul_add(rows[row], multiples, scalar_masks(factor));
    }
    pr += p_nonzero & 1;
  }
}

bool sample_solution(const MVec* a_columns, const MVec& y, const std::uint8_t* r, std::uint8_t* x,
                     SolveScratch& scratch) {
  // [A | y + A r], as rows.
  MVec* columns = scratch.columns;
  MVec* rows = scratch.rows;
  std::copy_n(a_columns, kKO, columns);
  columns[kKO] = y;
  for (int col = 0; col < kKO; ++col) mul_add(columns[kKO], a_columns[col], r[col]);
  transpose(columns, kAugmentedCols, rows, kM);

  kernels().echelon_form(rows);

  // Full rank iff the last row kept a nonzero entry among the 110 columns of A. Whether the
  // attempt succeeds is public (it only decides a retry).
  std::uint64_t last = 0;
  for (int limb = 0; limb < 6; ++limb) last |= rows[kM - 1].limb[limb];
  last |= rows[kM - 1].limb[6] & 0x00FFFFFFFFFFFFFFULL;  // elements 96..109
  if (declassify(nonzero_mask(last) & 1) == 0) return false;

  // Back substitution, on columns: each row's pivot is its first nonzero entry within the
  // window; its value u goes to x and u times the pivot's column leaves the right-hand side
  // of the rows above. (The window may reach the right-hand side column itself.)
  transpose(rows, kM, columns, kAugmentedCols);
  MVec& rhs = columns[kKO];
  std::uint8_t* sol = scratch.x;
  std::copy_n(r, kKO, sol);
  sol[kKO] = 0;
  for (int row = kM - 1; row >= 0; --row) {
    std::uint64_t found = 0;
    const int last_col = std::min(row + 32 / (kM - row), kKO);
    for (int col = row; col <= last_col; ++col) {
      const std::uint64_t take = nonzero_mask(element(columns[col], row)) & ~found;
      const auto u = static_cast<std::uint8_t>(element(rhs, row) & take);
      sol[col] ^= u;
      MVec update{};
      mul_add(update, columns[col], u);
      keep_first(update, row);
      add(rhs, update);
      found |= take;
    }
  }
  std::copy_n(sol, kKO, x);
  return true;
}

}  // namespace stravine::crypto::mayo3::detail
