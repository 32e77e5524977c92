#pragma once
// SampleSolution of MAYO: solves A x = y for the 108 x 110 system of one signing attempt,
// constant time in A, y and r. Only the returned success flag may be made public.
#include <cstdint>

#include "crypto/mayo3/field.hpp"

namespace stravine::crypto::mayo3::detail {

// Rows of the augmented matrix [A | y'] use the m-vector layout: 111 elements in 7 limbs.
inline constexpr int kAugmentedCols = kKO + 1;

// Working storage of one solve (secret; the caller keeps it in wiped memory).
struct SolveScratch {
  MVec columns[kAugmentedCols];
  MVec rows[kM];
  std::uint8_t x[kAugmentedCols];  // the solution, plus one scratch slot
};

// a_columns: the 110 columns of A as m-vectors; r: 110 random elements.
// On success writes x = r + x' (x' supported on the pivot columns, A x' = y + A r) and returns
// true; returns false when A has rank below 108.
bool sample_solution(const MVec* a_columns, const MVec& y, const std::uint8_t* r, std::uint8_t* x,
                     SolveScratch& scratch);

// Row echelon form with leading ones of the 108 x 111 augmented matrix, in place (the
// portable version; kernel sets may bring their own).
void echelon_form_portable(MVec* rows);

// Masks over secret small integers (0 <= a, b < 2^31). The barriers keep the compiler from
// merging a public loop counter and a secret into one induction variable, which would make
// the loop's exit test depend on the secret.
inline std::uint64_t eq_mask(std::uint64_t a, std::uint64_t b) { return ~nonzero_mask(a ^ b); }
inline std::uint64_t gt_mask(std::uint64_t a, std::uint64_t b) {
  return 0 - ((value_barrier(b) - value_barrier(a)) >> 63);
}

}  // namespace stravine::crypto::mayo3::detail
