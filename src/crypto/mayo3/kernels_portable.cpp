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

// Each entry's multiples made once for both products.
void upper_and_transposed_times(const MVec* U, int size, const std::uint8_t* X, int w, MVec* out, MVec* out_t) {
  MVecMultiples m;
  for (int r = 0; r < size; ++r)
    for (int t = r; t < size; ++t) {
      make_multiples(*U++, m);
      for (int c = 0; c < w; ++c) {
        mul_add(out[r * w + c], m, scalar_masks(X[t * w + c]));
        mul_add(out_t[t * w + c], m, scalar_masks(X[r * w + c]));
      }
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

// Products with public scalars: each m-vector is added, without any multiplication, into one of
// 16 bins per output, chosen by its scalar; each output then takes sum over v of v * bin[v]
// once (three multiplications by x per limb). This is what makes verification cheap: with
// secret scalars every m-vector must be multiplied by every scalar it meets.
struct Bins {
  MVec by_value[16];
};

void add_bins(Bins& bins, MVec& out) {
  const MVec* b = bins.by_value;
  for (int i = 0; i < kDataLimbs; ++i) {
    auto at = [&](int v) { return b[v].limb[i]; };
    // The sums of the bins whose value has bit 0, 1, 2, 3 set; then Horner in x.
    const std::uint64_t odd_odd = at(3) ^ at(7) ^ at(11) ^ at(15), high = at(12) ^ at(13) ^ at(14) ^ at(15);
    const std::uint64_t s0 = at(1) ^ at(5) ^ at(9) ^ at(13) ^ odd_odd;
    const std::uint64_t s1 = at(2) ^ at(6) ^ at(10) ^ at(14) ^ odd_odd;
    const std::uint64_t s2 = at(4) ^ at(5) ^ at(6) ^ at(7) ^ high;
    const std::uint64_t s3 = at(8) ^ at(9) ^ at(10) ^ at(11) ^ high;
    out.limb[i] ^= mul_x(mul_x(mul_x(s3) ^ s2) ^ s1) ^ s0;
  }
  bins = Bins{};
}

constexpr int kMaxWidth = kK;

void upper_beside_dense_times_public(const MVec* U, const MVec* D, int size, int cols, const std::uint8_t* XU,
                                     const std::uint8_t* XD, int w, MVec* out) {
  if (w > kMaxWidth) return;  // never: the callers' widths are o and k
  Bins bins[kMaxWidth] = {};
  for (int r = 0; r < size; ++r) {
    for (int t = r; t < size; ++t) {
      const MVec& entry = *U++;
      for (int c = 0; c < w; ++c) add(bins[c].by_value[XU[t * w + c]], entry);
    }
    for (int t = 0; t < cols; ++t) {
      const MVec& entry = *D++;
      for (int c = 0; c < w; ++c) add(bins[c].by_value[XD[t * w + c]], entry);
    }
    for (int c = 0; c < w; ++c) add_bins(bins[c], out[r * w + c]);
  }
}

void scalars_times_public(const std::uint8_t* Y, int h, int rows, const MVec* D, int w, MVec* out) {
  if (h > kMaxWidth) return;  // never: the callers' heights are o and k
  Bins bins[kMaxWidth] = {};
  for (int c = 0; c < w; ++c) {
    for (int r = 0; r < rows; ++r)
      for (int i = 0; i < h; ++i) add(bins[i].by_value[Y[i * rows + r]], D[r * w + c]);
    for (int i = 0; i < h; ++i) add_bins(bins[i], out[i * w + c]);
  }
}

constexpr Kernels kPortable{"portable",
                            upper_times,
                            upper_transposed_times,
                            upper_and_transposed_times,
                            dense_times,
                            scalars_times,
                            upper_beside_dense_times_public,
                            scalars_times_public,
                            echelon_form_portable,
                            expand_p1_p2_openssl};

}  // namespace

const Kernels& portable_kernels() { return kPortable; }

}  // namespace stravine::crypto::mayo3::detail
