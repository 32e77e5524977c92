#pragma once
// Four BLAKE3 compressions side by side, each with its own chaining value, block,
// counter, length and flags: for the few short, independent hashes that a transfer's
// check needs (several notes' hashes, the last blocks of a public key's chunks), which
// the library's wide kernels cannot take because they start every input from one key.
#include <cstdint>

namespace stravine::crypto {

struct Blake3Lane {
  std::uint32_t* cv = nullptr;          // in: the chaining value; out: the compression's; nullptr: an unused lane
  const std::uint8_t* block = nullptr;  // 64 bytes, zero past `length`
  std::uint64_t counter = 0;
  std::uint8_t length = 0;
  std::uint8_t flags = 0;
};

// With AVX-512 (VL) they run in the lanes of one set of vectors; elsewhere, or when only
// one lane is used, one after another.
void blake3_compress_lanes(const Blake3Lane (&lanes)[4]);

}  // namespace stravine::crypto
