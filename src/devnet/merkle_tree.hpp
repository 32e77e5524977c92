#pragma once
// The chain's note tree: a binary Merkle tree of fixed depth 32 whose leaves are note
// commitments, filled from the left. Empty leaves are 32 zero bytes; a parent is
// BLAKE3(kMerkleNodeTag || left || right), so an empty subtree of height h hashes to
// the parent of two empty subtrees of height h - 1.
#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/note_tree.hpp"

namespace stravine::devnet {

using engine::Hash32;
using engine::kMerkleDepth;
using engine::MerkleSiblings;

inline constexpr std::uint64_t kTreeCapacity = std::uint64_t{1} << kMerkleDepth;
inline constexpr std::string_view kMerkleNodeTag = "VSKR_MERKLE_NODE_V1";

// Sibling i of a MerkleSiblings is the sibling on level i counted from the leaf (level 0 = the leaves).

Hash32 merkle_parent(const Hash32& left, const Hash32& right);

// Root of an empty subtree of the given height (0 = an empty leaf, 32 = the empty tree).
const Hash32& empty_subtree_root(std::size_t height);

// The root that a leaf at `index` and its siblings lead to: at level i the running hash
// is the left child when bit i of the index is 0, the right child when it is 1.
Hash32 root_from_path(const Hash32& leaf, std::uint32_t index, const MerkleSiblings& siblings);

class MerkleTree {
public:
  MerkleTree();
  // Builds the tree over the given leaves in one bottom-up pass (linear time).
  static std::expected<MerkleTree, std::string> from_leaves(std::span<const Hash32> leaves);

  std::uint64_t size() const { return levels_[0].size(); }
  const Hash32& root() const { return root_; }
  const Hash32& leaf(std::uint64_t index) const { return levels_[0][index]; }

  // The root the tree would have with `leaf` appended; the tree must not be full.
  Hash32 root_after_append(const Hash32& leaf) const;
  // Appends a leaf and updates the 32 nodes above it; returns the new root.
  std::expected<Hash32, std::string> append(const Hash32& leaf);

  // The siblings of the leaf at `index` in the current tree, or nothing past the end.
  std::optional<MerkleSiblings> path(std::uint64_t index) const;
  // Whether `siblings` is the path of the leaf at `index` (false past the end), compared
  // level by level without building the path.
  bool has_path(std::uint64_t index, const MerkleSiblings& siblings) const;

private:
  // levels_[h] holds the nodes of height h that cover at least one leaf; level 32 is root_.
  std::array<std::vector<Hash32>, kMerkleDepth> levels_;
  Hash32 root_;

  const Hash32& node_or_empty(std::size_t height, std::uint64_t index) const;
  // Hashes up from a new rightmost leaf; store(h, node) receives each new node below the root.
  Hash32 hash_up_from_new_leaf(const Hash32& leaf, const auto& store) const;
};

}  // namespace stravine::devnet
