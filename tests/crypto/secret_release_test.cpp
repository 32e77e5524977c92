// Checks that SecretBytes wipes its heap buffer before handing it back to the allocator.
// This program replaces the global allocation functions (tests/support/allocation_observer.cpp)
// so that the release of one watched buffer can be observed: the bytes are copied out at the
// moment of deallocation, while the memory is still ours.
#include <gtest/gtest.h>

#include <algorithm>

#include "allocation_observer.hpp"
#include "crypto/secret_bytes.hpp"
#include "test_support.hpp"

namespace {

constexpr std::size_t kMaxWatched = 256;
const void* watched = nullptr;
std::size_t watched_size = 0;
bool released = false;
std::uint8_t released_bytes[kMaxWatched];

}  // namespace

void stravine::test::on_release(const void* block, std::size_t) noexcept {
  if (block == watched) {
    std::copy_n(static_cast<const std::uint8_t*>(block), watched_size, released_bytes);
    released = true;
    watched = nullptr;
  }
}

namespace stravine::crypto {
namespace {

void watch(const SecretBytes& secret) {
  ASSERT_LE(secret.size(), kMaxWatched);
  watched = secret.data();
  watched_size = secret.size();
  released = false;
}

void expect_released_zeroed() {
  ASSERT_TRUE(released) << "the watched buffer was not freed";
  EXPECT_TRUE(std::all_of(released_bytes, released_bytes + watched_size, [](std::uint8_t b) { return b == 0; }));
}

TEST(SecretBytesRelease, BufferIsZeroWhenFreedByTheDestructor) {
  {
    SecretBytes secret(test::pattern_bytes(200));
    watch(secret);
  }
  expect_released_zeroed();
}

TEST(SecretBytesRelease, BufferIsZeroWhenFreedByClear) {
  SecretBytes secret(test::pattern_bytes(32));
  watch(secret);
  secret.clear();
  expect_released_zeroed();
}

TEST(SecretBytesRelease, OverwrittenBufferIsZeroWhenReplacedByMoveAssignment) {
  SecretBytes old_secret(test::pattern_bytes(64));
  watch(old_secret);
  old_secret = SecretBytes(test::pattern_bytes(16));
  expect_released_zeroed();
}

// Guards the check itself: a buffer freed without wiping is seen as non-zero.
TEST(SecretBytesRelease, ObserverSeesUnwipedBytes) {
  auto* plain = new std::uint8_t[16];
  std::fill_n(plain, 16, 0x5A);
  watched = plain;
  watched_size = 16;
  released = false;
  delete[] plain;
  ASSERT_TRUE(released);
  EXPECT_EQ(released_bytes[0], 0x5A);
}

}  // namespace
}  // namespace stravine::crypto
