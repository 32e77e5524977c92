// Portable kernels: 64-bit limbs, each m-vector's x-multiples computed once and combined
// with masks for every scalar it meets.
#include "crypto/mayo3/kernels.hpp"
#include "crypto/mayo3/solve.hpp"
#include "crypto/mayo3/symmetric.hpp"

namespace stravine::crypto::mayo3::detail {
namespace {

void upper_times(const MVec* U, int size, const std::uint8_t* X, int w, MVec* out) {
  MVecMultiples m;
  for (int r = 0; r < size; ++r)
    for (int t = r; t < size; ++t) {
      make_multiples(*U++, m);
      for (int c = 0; c < w; ++c) mul_add(out[r * w + c], m, scalar_masks(X[t * w + c]));
    }
}

void upper_transposed_times(const MVec* U, int size, const std::uint8_t* X, int w, MVec* out) {
  MVecMultiples m;
  for (int r = 0; r < size; ++r)
    for (int t = r; t < size; ++t) {
      make_multiples(*U++, m);
      for (int c = 0; c < w; ++c) mul_add(out[t * w + c], m, scalar_masks(X[r * w + c]));
    }
}

void dense_times(const MVec* D, int rows, int cols, const std::uint8_t* X, int w, MVec* out) {
  MVecMultiples m;
  for (int r = 0; r < rows; ++r)
    for (int t = 0; t < cols; ++t) {
      make_multiples(*D++, m);
      for (int c = 0; c < w; ++c) mul_add(out[r * w + c], m, scalar_masks(X[t * w + c]));
    }
}

void scalars_times(const std::uint8_t* Y, int h, int rows, const MVec* D, int w, MVec* out) {
  MVecMultiples m;
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < w; ++c) {
      make_multiples(D[r * w + c], m);
      for (int i = 0; i < h; ++i) mul_add(out[i * w + c], m, scalar_masks(Y[i * rows + r]));
    }
}

constexpr Kernels kPortable{"portable",    upper_times,           upper_transposed_times, dense_times,
                            scalars_times, echelon_form_portable, expand_p1_p2_openssl};

}  // namespace

const Kernels& portable_kernels() { return kPortable; }

}  // namespace stravine::crypto::mayo3::detail
