#include "crypto/blake3_hash.hpp"

#include <blake3.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "crypto/secret_bytes.hpp"

// Two kernels of the same BLAKE3 library that blake3.h does not declare (blake3_impl.h,
// its internal header, is C only): one compression, and many equal-length inputs side by
// side in SIMD lanes, each selected for this CPU at run time.
extern "C" {
void blake3_compress_in_place(uint32_t cv[8], const uint8_t block[BLAKE3_BLOCK_LEN], uint8_t block_len,
                              uint64_t counter, uint8_t flags);
void blake3_hash_many(const uint8_t* const* inputs, size_t num_inputs, size_t blocks, const uint32_t key[8],
                      uint64_t counter, bool increment_counter, uint8_t flags, uint8_t flags_start, uint8_t flags_end,
                      uint8_t* out);
}

namespace stravine::crypto {
namespace {

// BLAKE3's domain flags and initial chaining value, as the BLAKE3 paper defines them (section 2).
constexpr std::uint8_t kChunkStart = 1, kChunkEnd = 2, kParent = 4, kRoot = 8;
constexpr std::uint32_t kIv[8] = {0x6A09E667, 0xBB67AE85, 0x3C6EF372, 0xA54FF53A,
                                  0x510E527F, 0x9B05688C, 0x1F83D9AB, 0x5BE0CD19};
constexpr std::size_t kChunk = BLAKE3_CHUNK_LEN, kBlock = BLAKE3_BLOCK_LEN;

void load_words(const std::uint8_t* bytes, std::uint32_t* words, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    words[i] = static_cast<std::uint32_t>(bytes[4 * i]) | static_cast<std::uint32_t>(bytes[4 * i + 1]) << 8 |
               static_cast<std::uint32_t>(bytes[4 * i + 2]) << 16 | static_cast<std::uint32_t>(bytes[4 * i + 3]) << 24;
  }
}

// BLAKE3 of an input of 3 or 4 chunks (2 KiB < size <= 4 KiB), such as a tagged MAYO-3
// public key. The library's incremental hasher compresses such an input one block after
// another (a tree of 3 or 4 chunks is too small for its wide kernels); here the chunks'
// blocks go through side by side, up to the last chunk's final block, and the rest of the
// tree follows one compression at a time: about half the time.
Hash32 blake3_three_or_four_chunks(const std::uint8_t* input, std::size_t size) {
  const std::size_t chunks = (size + kChunk - 1) / kChunk;  // 3 or 4
  const std::size_t last_size = size - (chunks - 1) * kChunk;
  const std::size_t shared_blocks = (last_size - 1) / kBlock;  // every chunk has these before its last block
  std::uint32_t cv[4][8];
  if (shared_blocks > 0) {
    const std::uint8_t* inputs[4] = {input, input + kChunk, input + 2 * kChunk,
                                     chunks == 4 ? input + 3 * kChunk : input};  // a fourth lane's result is unused
    std::uint8_t out[4 * BLAKE3_OUT_LEN];
    blake3_hash_many(inputs, 4, shared_blocks, kIv, 0, true, 0, kChunkStart, 0, out);
    for (std::size_t c = 0; c < chunks; ++c) load_words(out + c * BLAKE3_OUT_LEN, cv[c], 8);
  } else {
    for (std::size_t c = 0; c < chunks; ++c) std::copy(std::begin(kIv), std::end(kIv), cv[c]);
  }
  for (std::size_t c = 0; c < chunks; ++c) {
    const std::uint8_t* chunk = input + c * kChunk;
    const std::size_t chunk_size = c + 1 < chunks ? kChunk : last_size;
    for (std::size_t at = shared_blocks * kBlock; at < chunk_size; at += kBlock) {
      const std::size_t length = std::min(kBlock, chunk_size - at);
      std::uint8_t block[kBlock] = {};
      std::memcpy(block, chunk + at, length);
      const std::uint8_t flags = (at == 0 ? kChunkStart : 0) | (at + length == chunk_size ? kChunkEnd : 0);
      blake3_compress_in_place(cv[c], block, static_cast<std::uint8_t>(length), c, flags);
    }
  }
  // The tree: the left subtree holds the first two chunks, the right one the rest.
  const auto parent = [](const std::uint32_t* left, const std::uint32_t* right, std::uint32_t* out,
                         std::uint8_t flags) {
    std::uint8_t block[kBlock];
    for (std::size_t i = 0; i < 8; ++i) {
      for (std::size_t b = 0; b < 4; ++b) {
        block[4 * i + b] = static_cast<std::uint8_t>(left[i] >> (8 * b));
        block[32 + 4 * i + b] = static_cast<std::uint8_t>(right[i] >> (8 * b));
      }
    }
    std::copy(std::begin(kIv), std::end(kIv), out);
    blake3_compress_in_place(out, block, kBlock, 0, flags);
  };
  std::uint32_t left[8], right[8], root[8];
  parent(cv[0], cv[1], left, kParent);
  if (chunks == 4) {
    parent(cv[2], cv[3], right, kParent);
  } else {
    std::copy(cv[2], cv[2] + 8, right);
  }
  parent(left, right, root, kParent | kRoot);
  Hash32 out;
  for (std::size_t i = 0; i < 32; ++i) out[i] = static_cast<std::uint8_t>(root[i / 4] >> (8 * (i % 4)));
  return out;
}

constexpr std::size_t kWideMin = 2 * kChunk + 1, kWideMax = 4 * kChunk;

// BLAKE3 of at most one chunk (1 KiB), such as a note's commitment or a Merkle node: the
// chunk's blocks one after another, the last one as the root, whose chaining value is
// the 32-byte output. The library's hasher does the same compressions but also sets up,
// buffers into and (as Blake3Hasher) wipes a 1.9 KB state, and computes a 64-byte
// output block for the 32 bytes used: for these small inputs that is most of the time.
Hash32 blake3_one_chunk(const std::uint8_t* input, std::size_t size) {
  std::uint32_t cv[8];
  std::copy(std::begin(kIv), std::end(kIv), cv);
  std::size_t at = 0;
  for (; size - at > kBlock; at += kBlock) blake3_compress_in_place(cv, input + at, kBlock, 0, at == 0 ? kChunkStart : 0);
  std::uint8_t block[kBlock] = {};
  if (size > at) std::memcpy(block, input + at, size - at);
  blake3_compress_in_place(cv, block, static_cast<std::uint8_t>(size - at), 0,
                           (at == 0 ? kChunkStart : 0) | kChunkEnd | kRoot);
  secure_wipe(block, sizeof block);  // the input may be secret
  Hash32 out;
  for (std::size_t i = 0; i < 32; ++i) out[i] = static_cast<std::uint8_t>(cv[i / 4] >> (8 * (i % 4)));
  return out;
}

}  // namespace

namespace {
blake3_hasher* hasher_in(unsigned char* state) { return std::launder(reinterpret_cast<blake3_hasher*>(state)); }
const blake3_hasher* hasher_in(const unsigned char* state) {
  return std::launder(reinterpret_cast<const blake3_hasher*>(state));
}
}  // namespace

Blake3Hasher::Blake3Hasher() {
  static_assert(sizeof(blake3_hasher) <= sizeof state_ && alignof(blake3_hasher) <= 8);
  blake3_hasher_init(new (state_) blake3_hasher);
}

Blake3Hasher::~Blake3Hasher() { secure_wipe(state_, sizeof(blake3_hasher)); }

Blake3Hasher& Blake3Hasher::update(std::span<const std::uint8_t> data) {
  blake3_hasher_update(hasher_in(state_), data.data(), data.size());
  return *this;
}

Blake3Hasher& Blake3Hasher::update(std::string_view text) {
  blake3_hasher_update(hasher_in(state_), text.data(), text.size());
  return *this;
}

Blake3Hasher& Blake3Hasher::update_u64_le(std::uint64_t value) {
  std::uint8_t bytes[8];
  for (std::size_t i = 0; i < 8; ++i) bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
  blake3_hasher_update(hasher_in(state_), bytes, sizeof bytes);
  return *this;
}

Hash32 Blake3Hasher::finalize() const {
  Hash32 out;
  blake3_hasher_finalize(hasher_in(state_), out.data(), out.size());
  return out;
}

Hash32 blake3(std::span<const std::uint8_t> data) {
  if (data.size() <= kChunk) return blake3_one_chunk(data.data(), data.size());
  if (data.size() >= kWideMin && data.size() <= kWideMax) return blake3_three_or_four_chunks(data.data(), data.size());
  return Blake3Hasher().update(data).finalize();
}

Hash32 blake3_tagged(std::string_view tag, std::initializer_list<std::span<const std::uint8_t>> parts) {
  std::size_t size = tag.size();
  for (auto part : parts) size += part.size();
  if (size <= kChunk || (size >= kWideMin && size <= kWideMax)) {
    // Gathered into one buffer for the one-chunk or side-by-side path; wiped, as the parts
    // may be secret.
    std::uint8_t joined[kWideMax];
    std::memcpy(joined, tag.data(), tag.size());
    std::size_t at = tag.size();
    for (auto part : parts) {
      if (!part.empty()) std::memcpy(joined + at, part.data(), part.size());
      at += part.size();
    }
    const Hash32 out = size <= kChunk ? blake3_one_chunk(joined, size) : blake3_three_or_four_chunks(joined, size);
    secure_wipe(joined, size);
    return out;
  }
  Blake3Hasher hasher;
  hasher.update(tag);
  for (auto part : parts) hasher.update(part);
  return hasher.finalize();
}

}  // namespace stravine::crypto
