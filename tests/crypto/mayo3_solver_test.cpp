// SampleSolution on its own, for every kernel set: pseudo-random full-rank systems are
// solved exactly, and rank-deficient ones are refused. (Structured hand-made matrices are
// avoided on purpose: the constant-time procedure searches pivots in windows that suit
// pseudo-random matrices only.)
#include <gtest/gtest.h>

#include "crypto/mayo3/kernels.hpp"
#include "crypto/mayo3/solve.hpp"
#include "mayo3_vectors.hpp"
#include "nist_drbg.hpp"

namespace stravine::crypto::mayo3::detail {
namespace {

// Rank of A by plain Gaussian elimination with row swaps (an independent reference).
int rank_of(const MVec* columns) {
  std::uint8_t a[kM][kKO];
  for (int row = 0; row < kM; ++row)
    for (int c = 0; c < kKO; ++c) a[row][c] = element(columns[c], row);
  int rank = 0;
  for (int c = 0; c < kKO && rank < kM; ++c) {
    int pivot = rank;
    while (pivot < kM && a[pivot][c] == 0) ++pivot;
    if (pivot == kM) continue;
    std::swap(a[pivot], a[rank]);
    const std::uint8_t inv = gf16_inv(a[rank][c]);
    for (int row = 0; row < kM; ++row) {
      if (row == rank || a[row][c] == 0) continue;
      const std::uint8_t f = gf16_mul(a[row][c], inv);
      for (int k = 0; k < kKO; ++k) a[row][k] ^= gf16_mul(f, a[rank][k]);
    }
    ++rank;
  }
  return rank;
}

class SampleSolution : public ::testing::TestWithParam<const Kernels*> {
protected:
  void SetUp() override {
    previous_ = &kernels();
    use_kernels(*GetParam());
    std::array<std::uint8_t, 48> entropy{};
    entropy[0] = 0x42;
    drbg_ = std::make_unique<test::NistDrbg>(entropy);
  }
  void TearDown() override { use_kernels(*previous_); }

  MVec random_mvec() {
    std::uint8_t bytes[kMVecBytes];
    drbg_->fill(bytes);
    MVec w;
    load_mvec(w, bytes);
    return w;
  }
  void random_system(MVec* columns, MVec& y, std::uint8_t* r) {
    for (int c = 0; c < kKO; ++c) columns[c] = random_mvec();
    y = random_mvec();
    drbg_->fill(std::span<std::uint8_t>(r, kKO));
    for (int i = 0; i < kKO; ++i) r[i] &= 15;
  }
  // Row `target` of A (element `target` of every column) becomes the sum of two other rows.
  static void make_row_dependent(MVec* columns, int target, int a, int b) {
    for (int c = 0; c < kKO; ++c) {
      const std::uint8_t value = element(columns[c], a) ^ element(columns[c], b);
      auto& limb = columns[c].limb[target / 16];
      const int shift = 4 * (target % 16);
      limb = (limb & ~(std::uint64_t{15} << shift)) | std::uint64_t{value} << shift;
    }
  }

  std::unique_ptr<test::NistDrbg> drbg_;
  const Kernels* previous_ = nullptr;
  SolveScratch scratch_{};
};

// The last two columns are combinations of earlier ones, so when A has full rank columns
// 0..107 carry the pivots and x must keep r's values in columns 108 and 109.
TEST_P(SampleSolution, SolvesPseudoRandomFullRankSystems) {
  MVec columns[kKO], y;
  std::uint8_t r[kKO], x[kKO];
  int solved = 0;
  for (int trial = 0; trial < 20; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    random_system(columns, y, r);
    columns[108] = columns[0];
    add(columns[108], columns[1]);
    columns[109] = MVec{};
    mul_add(columns[109], columns[5], 7);
    const bool full_rank = rank_of(columns) == kM;
    ASSERT_EQ(sample_solution(columns, y, r, x, scratch_), full_rank);
    if (!full_rank) continue;
    ++solved;
    MVec ax{};
    for (int c = 0; c < kKO; ++c) mul_add(ax, columns[c], x[c]);
    EXPECT_TRUE(equal(ax, y));
    EXPECT_EQ(x[108], r[108]);
    EXPECT_EQ(x[109], r[109]);
  }
  EXPECT_GE(solved, 15);  // a random 108 x 108 block is singular with probability about 1/15
}

TEST_P(SampleSolution, RefusesRankDeficientSystems) {
  MVec columns[kKO], y;
  std::uint8_t r[kKO], x[kKO];
  for (int trial = 0; trial < 10; ++trial) {
    random_system(columns, y, r);
    make_row_dependent(columns, 107, 3, 60);
    if (trial % 2) make_row_dependent(columns, 50, 10, 90);
    EXPECT_LE(rank_of(columns), trial % 2 ? 106 : 107);
    EXPECT_FALSE(sample_solution(columns, y, r, x, scratch_)) << "trial " << trial;
  }
}

INSTANTIATE_TEST_SUITE_P(Kernels, SampleSolution, ::testing::ValuesIn(test::available_kernel_sets()),
                         [](const auto& param_info) { return std::string(param_info.param->name); });

}  // namespace
}  // namespace stravine::crypto::mayo3::detail
