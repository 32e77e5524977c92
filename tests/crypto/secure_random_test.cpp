#include "crypto/secure_random.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <thread>

namespace stravine::crypto {
namespace {

TEST(SecureRandom, FillsWholeBuffersWithFreshBytes) {
  RandomSource& rng = secure_random();
  std::array<std::uint8_t, 32> a{}, b{};
  rng.fill(a);
  rng.fill(b);
  EXPECT_NE(a, b);
  EXPECT_NE(a, decltype(a){});

  // A large draw is filled to its very end (a short fill would leave zeros behind).
  std::vector<std::uint8_t> big(1 << 20);
  rng.fill(big);
  const auto zeros = std::count(big.end() - 64, big.end(), std::uint8_t{0});
  EXPECT_LT(zeros, 8);

  rng.fill(std::span<std::uint8_t>());  // an empty request is fine
}

TEST(SecureRandom, IsOneGeneratorPerThread) {
  RandomSource* main_rng = &secure_random();
  EXPECT_EQ(&secure_random(), main_rng);
  RandomSource* other_rng = nullptr;
  std::array<std::uint8_t, 32> other_bytes{}, main_bytes{};
  std::thread([&] {
    other_rng = &secure_random();
    other_rng->fill(other_bytes);
  }).join();
  main_rng->fill(main_bytes);
  EXPECT_NE(other_rng, main_rng);
  EXPECT_NE(other_bytes, main_bytes);
}

}  // namespace
}  // namespace stravine::crypto
