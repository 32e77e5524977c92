#pragma once
// The 32-byte values that the engine and the node share, and the depth of the chain's
// note tree that both walk.
#include <array>
#include <cstddef>
#include <cstdint>

#include "crypto/blake3_hash.hpp"

namespace stravine::engine {

// Keys, owners, blindings: any 32 bytes.
using Bytes32 = std::array<std::uint8_t, 32>;
// A BLAKE3 output: commitments, nullifiers, digests, tree nodes (the same type as Bytes32).
using Hash32 = crypto::Hash32;

// Levels of the note tree between a leaf and the root; a Merkle path has one sibling per level.
inline constexpr std::size_t kMerkleDepth = 32;
using MerkleSiblings = std::array<Hash32, kMerkleDepth>;

}  // namespace stravine::engine
