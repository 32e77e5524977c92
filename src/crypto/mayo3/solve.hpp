#pragma once
// SampleSolution of MAYO: solves A x = y for the 108 x 110 system of one signing attempt,
// constant time in A, y and r. Only the returned success flag may be made public.
#include <cstdint>

#include "crypto/mayo3/field.hpp"

namespace stravine::crypto::mayo3::detail {

// Working storage of one solve (secret; the caller keeps it in wiped memory).
struct SolveScratch {
  std::uint64_t rows[kM][7];  // [A | y'], 111 elements per row, 16 per limb
  std::uint8_t x[kKO + 1];    // the solution, plus one scratch slot
};

// a_columns: the 110 columns of A as m-vectors; r: 110 random elements.
// On success writes x = r + x' (x' supported on the pivot columns, A x' = y + A r) and returns
// true; returns false when A has rank below 108.
bool sample_solution(const MVec* a_columns, const MVec& y, const std::uint8_t* r, std::uint8_t* x,
                     SolveScratch& scratch);

}  // namespace stravine::crypto::mayo3::detail
