#include "crypto/secret_bytes.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <new>

#include "test_support.hpp"

namespace stravine::crypto {
namespace {

bool all_zero(std::span<const std::uint8_t> bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

TEST(SecureWipe, ZeroesExactlyTheGivenRange) {
  std::uint8_t buffer[40];
  std::fill(std::begin(buffer), std::end(buffer), 0xA5);
  secure_wipe(buffer + 4, 32);
  EXPECT_TRUE(all_zero(std::span(buffer + 4, 32)));
  EXPECT_EQ(buffer[3], 0xA5);
  EXPECT_EQ(buffer[36], 0xA5);
  secure_wipe(nullptr, 0);  // harmless
}

TEST(SecretBytes, HoldsCopiesAndStartsZeroed) {
  const auto source = test::pattern_bytes(100);
  SecretBytes copy(source);
  ASSERT_EQ(copy.size(), 100u);
  EXPECT_TRUE(std::equal(source.begin(), source.end(), copy.data()));

  SecretBytes fresh(48);
  EXPECT_EQ(fresh.size(), 48u);
  EXPECT_TRUE(all_zero(fresh.span()));

  SecretBytes none;
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(none.data(), nullptr);
}

TEST(SecretBytes, MoveHandsOverTheBufferAndLeavesTheSourceEmpty) {
  SecretBytes a(test::pattern_bytes(64));
  const std::uint8_t* buffer = a.data();
  SecretBytes b(std::move(a));
  EXPECT_EQ(b.data(), buffer);  // no second copy of the secret was made
  EXPECT_TRUE(a.empty());       // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(a.data(), nullptr);

  SecretBytes c(test::pattern_bytes(8));
  c = std::move(b);
  EXPECT_EQ(c.data(), buffer);
  EXPECT_EQ(c.size(), 64u);
  EXPECT_TRUE(b.empty());  // NOLINT(bugprone-use-after-move)

  c.clear();
  EXPECT_TRUE(c.empty());
}

TEST(SecretArray, MovedFromContentsAreZero) {
  SecretArray<32> a(std::span<const std::uint8_t, 32>(test::pattern_bytes(32).data(), 32));
  const std::uint8_t first = a[1];
  SecretArray<32> b(std::move(a));
  EXPECT_EQ(b[1], first);
  EXPECT_TRUE(all_zero(a.span()));  // NOLINT(bugprone-use-after-move)

  SecretArray<32> c;
  c = std::move(b);
  EXPECT_EQ(c[1], first);
  EXPECT_TRUE(all_zero(b.span()));  // NOLINT(bugprone-use-after-move)
}

// The array is built in storage the test owns; after its destructor ran, the storage it
// occupied is inspected directly (the storage outlives the object, so reading it is sound).
TEST(SecretArray, DestructorZeroesItsStorage) {
  alignas(SecretArray<48>) std::uint8_t storage[sizeof(SecretArray<48>)];
  const auto source = test::pattern_bytes(48);
  auto* secret = new (storage) SecretArray<48>(std::span<const std::uint8_t, 48>(source.data(), 48));
  ASSERT_FALSE(all_zero(std::span(storage)));
  secret->~SecretArray();
  EXPECT_TRUE(all_zero(std::span(storage)));
}

}  // namespace
}  // namespace stravine::crypto
