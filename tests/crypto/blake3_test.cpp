#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "crypto/blake3_hash.hpp"
#include "test_support.hpp"

namespace stravine::crypto {
namespace {

using test::Bytes;
using test::pattern_bytes;
using test::to_hex;

// Runs Debian's b3sum on files and returns one hex digest per file, in order.
std::vector<std::string> b3sum_files(const std::vector<std::filesystem::path>& files) {
  std::string command = STRAVINE_B3SUM " --no-names";
  for (const auto& f : files) command += " '" + f.string() + "'";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) throw std::runtime_error("cannot run b3sum");
  std::vector<std::string> digests;
  char line[128];
  while (std::fgets(line, sizeof line, pipe) != nullptr) digests.emplace_back(std::string(line).substr(0, 64));
  if (pclose(pipe) != 0) throw std::runtime_error("b3sum failed");
  return digests;
}

class Blake3Test : public ::testing::Test {
protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("stravine-b3-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::filesystem::path write_file(const std::string& name, const Bytes& data) {
    const auto path = dir_ / name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    return path;
  }

  std::filesystem::path dir_;
};

// Sizes around the block (64) and chunk (1024) boundaries, trees of 2 to 5 chunks (a last
// chunk of one byte, one block and one more byte, or full), a tagged-public-key-sized input
// and one large enough to use the library's multi-chunk SIMD kernels.
TEST_F(Blake3Test, MatchesB3sumAcrossBlockAndChunkBoundaries) {
  const std::size_t sizes[] = {0,    1,    63,   64,   65,   103,  128,  129,  1023, 1024, 1025,
                               2048, 2049, 2112, 2113, 3004, 3072, 3073, 4095, 4096, 4097, 100000};
  std::vector<std::filesystem::path> files;
  for (std::size_t n : sizes) files.push_back(write_file(std::to_string(n), pattern_bytes(n)));
  const auto expected = b3sum_files(files);
  ASSERT_EQ(expected.size(), std::size(sizes));

  for (std::size_t i = 0; i < std::size(sizes); ++i) {
    SCOPED_TRACE("input of " + std::to_string(sizes[i]) + " bytes");
    const Bytes data = pattern_bytes(sizes[i]);
    EXPECT_EQ(to_hex(blake3(data)), expected[i]);

    // The same input fed in uneven pieces gives the same hash.
    Blake3Hasher hasher;
    std::span<const std::uint8_t> rest(data);
    for (std::size_t piece = 1; !rest.empty(); piece = piece * 3 + 1) {
      const std::size_t take = std::min(piece, rest.size());
      hasher.update(rest.first(take));
      rest = rest.subspan(take);
    }
    EXPECT_EQ(to_hex(hasher.finalize()), expected[i]);
  }
}

Bytes joined(std::string_view tag, std::initializer_list<Bytes> parts) {
  Bytes out(tag.begin(), tag.end());
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(Blake3Tagged, EqualsPlainHashOfTagFollowedByParts) {
  const Bytes a = pattern_bytes(32), b = pattern_bytes(2986), empty;
  EXPECT_EQ(blake3_tagged("VSKR_ACCOUNT_KEYPAIR_V1", {a}), blake3(joined("VSKR_ACCOUNT_KEYPAIR_V1", {a})));
  EXPECT_EQ(blake3_tagged("VSKR_NOTE_COMMITMENT_V1", {a, empty, b, a}),
            blake3(joined("VSKR_NOTE_COMMITMENT_V1", {a, b, a})));
  EXPECT_EQ(blake3_tagged("TAG_ONLY", {}), blake3(joined("TAG_ONLY", {})));
  EXPECT_EQ(blake3_tagged("", {b}), blake3(b));
  // Tag and parts count byte for byte across chunk boundaries.
  const Bytes c = pattern_bytes(1500), d = pattern_bytes(2100);
  EXPECT_EQ(blake3_tagged("VSKR_MAYO3_ADDR_V1", {c, d}),
            Blake3Hasher().update(joined("VSKR_MAYO3_ADDR_V1", {c, d})).finalize());
  EXPECT_EQ(blake3_tagged("VSKR_MAYO3_ADDR_V1", {c, empty, d}), blake3_tagged("VSKR_MAYO3_ADDR_V1", {c, d}));
  EXPECT_NE(blake3_tagged("VSKR_MAYO3_ADDR_V1", {c, d}), blake3_tagged("VSKR_MAYO3_ADDR_V2", {c, d}));
  // A part across a block boundary, and exactly one chunk.
  const Bytes e = pattern_bytes(70), f = pattern_bytes(1024 - 9);
  EXPECT_EQ(blake3_tagged("VSKR_TAG", {a, e}), Blake3Hasher().update(joined("VSKR_TAG", {a, e})).finalize());
  EXPECT_EQ(blake3_tagged("ONE_CHUNK", {f}), Blake3Hasher().update(joined("ONE_CHUNK", {f})).finalize());
  // Order matters: the parts are not a set.
  EXPECT_NE(blake3_tagged("T", {a, b}), blake3_tagged("T", {b, a}));
}

// Whatever the number and sizes of the messages, each hash is that of its own message
// (around block boundaries, empty, exactly one chunk, longer).
TEST(Blake3Tagged, SideBySideEqualsEachMessageHashedAlone) {
  const Bytes a = pattern_bytes(80), b = pattern_bytes(1015), c = pattern_bytes(2986), empty;
  const std::vector<std::pair<std::string_view, std::vector<Bytes>>> messages = {
      {"VSKR_NOTE_COMMITMENT_V1", {a}},  // 103 bytes
      {"", {}},                          // empty
      {"ONE_CHUNK", {b}},                // 1024 bytes
      {"T", {pattern_bytes(63)}},        // exactly one block
      {"VSKR_MAYO3_ADDR_V1", {c}},       // over 1 KiB
      {"TAG", {a, empty, pattern_bytes(9)}},
      {"ONE_CHUNK+", {b}},  // 1025 bytes
  };
  for (std::size_t count = 0; count <= messages.size(); ++count) {
    SCOPED_TRACE(std::to_string(count) + " messages");
    std::vector<std::vector<std::span<const std::uint8_t>>> parts(count);
    std::vector<TaggedMessage> batch;
    for (std::size_t i = 0; i < count; ++i) {
      for (const Bytes& part : messages[i].second) parts[i].push_back(part);
      batch.push_back({messages[i].first, parts[i]});
    }
    std::vector<Hash32> out(count);
    blake3_tagged_side_by_side(batch, out);
    for (std::size_t i = 0; i < count; ++i) {
      Blake3Hasher alone;
      alone.update(messages[i].first);
      for (const Bytes& part : messages[i].second) alone.update(part);
      EXPECT_EQ(to_hex(out[i]), to_hex(alone.finalize())) << "message " << i;
    }
  }
}

TEST(Blake3Hasher, TextAndLittleEndianIntegersHashAsTheirBytes) {
  const Bytes expected_input = {'V', 'S', 'K', 'R', 0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01};
  Blake3Hasher hasher;
  hasher.update(std::string_view("VSKR")).update_u64_le(0x0102030405060708ULL);
  EXPECT_EQ(hasher.finalize(), blake3(expected_input));
  // finalize does not consume the state.
  EXPECT_EQ(hasher.finalize(), blake3(expected_input));
}

}  // namespace
}  // namespace stravine::crypto
