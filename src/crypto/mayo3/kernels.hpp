#pragma once
// The bulk products of MAYO-3: matrices of m-vectors times matrices of field elements.
// Scalar matrices hold one element (0..15) per byte, row-major. Every kernel adds into `out`
// and is constant time in the scalars. A portable (AES through OpenSSL), an AVX2 and an
// AVX2+GFNI set (both with AES-NI) and an AVX-512 set (GFNI, VAES) exist;
// `kernels()` picks the fastest the processor supports, once.
#include <cstdint>

#include "crypto/mayo3/field.hpp"

namespace stravine::crypto::mayo3::detail {

struct Kernels {
  const char* name;
  // U: upper-triangular size x size block (row-major, entries with row <= column); X: size x w.
  // out[r][c] += sum over t >= r of X[t][c] * U[r][t]        (out: size x w)
  void (*upper_times)(const MVec* U, int size, const std::uint8_t* X, int w, MVec* out);
  // out[t][c] += sum over r <= t of X[r][c] * U[r][t]        (the transpose of U times X)
  void (*upper_transposed_times)(const MVec* U, int size, const std::uint8_t* X, int w, MVec* out);
  // Both at once: out += U X and out_t += U^T X; out_t may be out (then out += (U + U^T) X).
  // The portable set reads U once for both; the x86 sets run their two kernels.
  void (*upper_and_transposed_times)(const MVec* U, int size, const std::uint8_t* X, int w, MVec* out, MVec* out_t);
  // D: rows x cols, X: cols x w.  out[r][c] += sum over t of X[t][c] * D[r][t]
  void (*dense_times)(const MVec* D, int rows, int cols, const std::uint8_t* X, int w, MVec* out);
  // Y: h x rows scalars, D: rows x w.  out[i][c] += sum over r of Y[i][r] * D[r][c]
  void (*scalars_times)(const std::uint8_t* Y, int h, int rows, const MVec* D, int w, MVec* out);
  // Products with public scalars (verification): these may branch on and index memory by the
  // scalars. An upper-triangular size x size block U and a size x cols block D beside it:
  // out[r][c] += sum over t >= r of XU[t][c] * U[r][t] + sum over t of XD[t][c] * D[r][t]
  // (D may be absent, with cols 0).
  void (*upper_beside_dense_times_public)(const MVec* U, const MVec* D, int size, int cols, const std::uint8_t* XU,
                                          const std::uint8_t* XD, int w, MVec* out);
  // As scalars_times.
  void (*scalars_times_public)(const std::uint8_t* Y, int h, int rows, const MVec* D, int w, MVec* out);
  // Row echelon form of the 108 rows of the augmented system (see solve.hpp).
  void (*echelon_form)(MVec* rows);
  // P1 (5886 m-vectors) followed by P2 (1080): the AES-128-CTR keystream under seed_pk
  // (16 bytes), cut into 54-byte m-vectors, each written with its padding zero.
  void (*expand_p1_p2)(const std::uint8_t* seed_pk, MVec* p1_then_p2);
};

const Kernels& portable_kernels();
// nullptr when the processor (or the build) lacks the instructions.
const Kernels* avx2_kernels();
const Kernels* gfni_kernels();    // AVX2 and GFNI
const Kernels* avx512_kernels();  // AVX-512 F/BW/VL, GFNI and VAES
// The fastest set this processor runs.
const Kernels& best_kernels();

// The set in use. Tests may switch it to check that every set gives the same results.
const Kernels& kernels();
void use_kernels(const Kernels& set);

}  // namespace stravine::crypto::mayo3::detail
