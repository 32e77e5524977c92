#pragma once
// The hash values that name notes and transfers, and the depth of the chain's note tree that
// the engine's Merkle paths and the node's tree share.
#include <array>
#include <cstddef>

#include "crypto/blake3_hash.hpp"

namespace stravine::engine {

// A BLAKE3 output: commitments, nullifiers, digests, tree nodes.
using Hash32 = crypto::Hash32;

// Levels of the note tree between a leaf and the root; a Merkle path has one sibling per level.
inline constexpr std::size_t kMerkleDepth = 32;
using MerkleSiblings = std::array<Hash32, kMerkleDepth>;

}  // namespace stravine::engine
