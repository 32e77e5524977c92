#pragma once
// BLAKE3 (regular hash mode, 32-byte output) over the official C implementation.
#include <array>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>

namespace stravine::crypto {

using Hash32 = std::array<std::uint8_t, 32>;

// Plain BLAKE3 of one byte string.
Hash32 blake3(std::span<const std::uint8_t> data);

// BLAKE3 of the ASCII domain tag followed by each part in order, fed to the hasher as they
// stand (no copy of possibly secret parts is made).
Hash32 blake3_tagged(std::string_view tag, std::initializer_list<std::span<const std::uint8_t>> parts);

// A message for blake3_tagged_side_by_side: the ASCII domain tag, then each part in order.
struct TaggedMessage {
  std::string_view tag;
  std::span<const std::span<const std::uint8_t>> parts;
};

// blake3_tagged of several messages, out[i] that of messages[i] (out has as many entries),
// hashed one after another.
void blake3_tagged_side_by_side(std::span<const TaggedMessage> messages, std::span<Hash32> out);

// Incremental hasher for callers that build their input piece by piece.
// Its internal state is wiped on destruction.
class Blake3Hasher {
public:
  Blake3Hasher();
  ~Blake3Hasher();
  Blake3Hasher(const Blake3Hasher&) = delete;
  Blake3Hasher& operator=(const Blake3Hasher&) = delete;

  Blake3Hasher& update(std::span<const std::uint8_t> data);
  Blake3Hasher& update(std::string_view text);
  Blake3Hasher& update_u64_le(std::uint64_t value);
  Hash32 finalize() const;

private:
  // The library's blake3_hasher, held here rather than on the heap (hashing a note takes
  // a few of these per request); blake3_hash.cpp checks that it fits.
  alignas(8) unsigned char state_[2048];
};

}  // namespace stravine::crypto
