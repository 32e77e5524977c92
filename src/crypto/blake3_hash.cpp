#include "crypto/blake3_hash.hpp"

#include <blake3.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "crypto/blake3_lanes.hpp"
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

void store_words(const std::uint32_t* words, std::uint8_t* bytes, std::size_t count) {
  for (std::size_t i = 0; i < 4 * count; ++i) bytes[i] = static_cast<std::uint8_t>(words[i / 4] >> (8 * (i % 4)));
}

// BLAKE3 of an input of 3 or 4 chunks (2 KiB < size <= 4 KiB), such as a tagged MAYO-3
// public key. The library's incremental hasher compresses such an input one block after
// another (a tree of 3 or 4 chunks is too small for its wide kernels); here the chunks'
// blocks go through side by side: up to the last chunk's final block in the library's
// kernel, the chunks' remaining blocks and then the two parents of 4 chunks in lanes
// (blake3_lanes.hpp), and the root last.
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
  // Only the last chunk can end in a partial block, and it has one block left.
  std::uint8_t last_block[kBlock] = {};
  std::memcpy(last_block, input + (chunks - 1) * kChunk + shared_blocks * kBlock, last_size - shared_blocks * kBlock);
  for (std::size_t at = shared_blocks * kBlock;; at += kBlock) {
    Blake3Lane lanes[4];
    bool any = false;
    for (std::size_t c = 0; c < chunks; ++c) {
      const std::size_t chunk_size = c + 1 < chunks ? kChunk : last_size;
      if (at >= chunk_size) continue;
      const std::size_t length = std::min(kBlock, chunk_size - at);
      const bool last = at + length == chunk_size;
      lanes[c] = {cv[c], c + 1 < chunks ? input + c * kChunk + at : last_block, c, static_cast<std::uint8_t>(length),
                  static_cast<std::uint8_t>((at == 0 ? kChunkStart : 0) | (last ? kChunkEnd : 0))};
      any = true;
    }
    if (!any) break;
    blake3_compress_lanes(lanes);
  }
  secure_wipe(last_block, sizeof last_block);  // the input may be secret
  // The tree: the left subtree holds the first two chunks, the right one the rest.
  std::uint8_t blocks[2][kBlock];
  std::uint32_t left[8], right[8], root[8];
  std::copy(std::begin(kIv), std::end(kIv), left);
  store_words(cv[0], blocks[0], 8);
  store_words(cv[1], blocks[0] + 32, 8);
  if (chunks == 4) {
    std::copy(std::begin(kIv), std::end(kIv), right);
    store_words(cv[2], blocks[1], 8);
    store_words(cv[3], blocks[1] + 32, 8);
    blake3_compress_lanes({Blake3Lane{left, blocks[0], 0, kBlock, kParent}, Blake3Lane{right, blocks[1], 0, kBlock, kParent},
                           Blake3Lane{}, Blake3Lane{}});
  } else {
    blake3_compress_in_place(left, blocks[0], kBlock, 0, kParent);
    std::copy(cv[2], cv[2] + 8, right);
  }
  store_words(left, blocks[0], 8);
  store_words(right, blocks[0] + 32, 8);
  std::copy(std::begin(kIv), std::end(kIv), root);
  blake3_compress_in_place(root, blocks[0], kBlock, 0, kParent | kRoot);
  Hash32 out;
  store_words(root, out.data(), 8);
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
  store_words(cv, out.data(), 8);
  return out;
}

using Parts = std::span<const std::span<const std::uint8_t>>;

std::size_t tagged_size(std::string_view tag, Parts parts) {
  std::size_t size = tag.size();
  for (auto part : parts) size += part.size();
  return size;
}

// The tag and the parts one after another at `joined`, which has room for them all.
void gather_tagged(std::string_view tag, Parts parts, std::uint8_t* joined) {
  if (!tag.empty()) std::memcpy(joined, tag.data(), tag.size());
  std::size_t at = tag.size();
  for (auto part : parts) {
    if (!part.empty()) std::memcpy(joined + at, part.data(), part.size());
    at += part.size();
  }
}

Hash32 blake3_tagged_incrementally(std::string_view tag, Parts parts) {
  Blake3Hasher hasher;
  hasher.update(tag);
  for (auto part : parts) hasher.update(part);
  return hasher.finalize();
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

Hash32 blake3_tagged(std::string_view tag, std::initializer_list<std::span<const std::uint8_t>> list) {
  const Parts parts(list.begin(), list.size());
  const std::size_t size = tagged_size(tag, parts);
  if (size <= kChunk || (size >= kWideMin && size <= kWideMax)) {
    // Gathered into one buffer for the one-chunk or side-by-side path; wiped, as the parts
    // may be secret.
    std::uint8_t joined[kWideMax];
    gather_tagged(tag, parts, joined);
    const Hash32 out = size <= kChunk ? blake3_one_chunk(joined, size) : blake3_three_or_four_chunks(joined, size);
    secure_wipe(joined, size);
    return out;
  }
  return blake3_tagged_incrementally(tag, parts);
}

void blake3_tagged_side_by_side(std::span<const TaggedMessage> messages, std::span<Hash32> out) {
  for (std::size_t first = 0; first < messages.size(); first += 4) {
    const std::size_t count = std::min<std::size_t>(4, messages.size() - first);
    // Each message gathered and zero-padded to whole blocks (an empty one to one block).
    std::uint8_t joined[4][kChunk];
    std::size_t sizes[4] = {}, padded[4] = {};
    std::uint32_t cv[4][8];
    bool in_lanes[4] = {};
    for (std::size_t k = 0; k < count; ++k) {
      const TaggedMessage& message = messages[first + k];
      const std::size_t size = tagged_size(message.tag, message.parts);
      if (size > kChunk) {
        out[first + k] = blake3_tagged_incrementally(message.tag, message.parts);
        continue;
      }
      gather_tagged(message.tag, message.parts, joined[k]);
      sizes[k] = size;
      padded[k] = std::max(kBlock, (size + kBlock - 1) / kBlock * kBlock);
      std::memset(joined[k] + size, 0, padded[k] - size);
      std::copy(std::begin(kIv), std::end(kIv), cv[k]);
      in_lanes[k] = true;
    }
    for (std::size_t at = 0;; at += kBlock) {
      Blake3Lane lanes[4];
      bool any = false;
      for (std::size_t k = 0; k < count; ++k) {
        if (!in_lanes[k] || at >= padded[k]) continue;
        const bool last = at + kBlock == padded[k];
        lanes[k] = {cv[k], joined[k] + at, 0, static_cast<std::uint8_t>(last ? sizes[k] - at : kBlock),
                    static_cast<std::uint8_t>((at == 0 ? kChunkStart : 0) | (last ? kChunkEnd | kRoot : 0))};
        any = true;
      }
      if (!any) break;
      blake3_compress_lanes(lanes);
    }
    for (std::size_t k = 0; k < count; ++k) {
      if (!in_lanes[k]) continue;
      store_words(cv[k], out[first + k].data(), 8);
      secure_wipe(joined[k], padded[k]);  // the parts may be secret
    }
  }
}

}  // namespace stravine::crypto
