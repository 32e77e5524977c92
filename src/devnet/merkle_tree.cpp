#include "devnet/merkle_tree.hpp"

namespace stravine::devnet {
namespace {

std::array<Hash32, kMerkleDepth + 1> make_empty_roots() {
  std::array<Hash32, kMerkleDepth + 1> roots{};
  for (std::size_t h = 1; h <= kMerkleDepth; ++h) roots[h] = merkle_parent(roots[h - 1], roots[h - 1]);
  return roots;
}

}  // namespace

Hash32 merkle_parent(const Hash32& left, const Hash32& right) {
  return crypto::blake3_tagged(kMerkleNodeTag, {left, right});
}

const Hash32& empty_subtree_root(std::size_t height) {
  static const std::array<Hash32, kMerkleDepth + 1> roots = make_empty_roots();
  return roots[height];
}

Hash32 root_from_path(const Hash32& leaf, std::uint32_t index, const MerkleSiblings& siblings) {
  Hash32 node = leaf;
  for (std::size_t level = 0; level < kMerkleDepth; ++level) {
    node = ((index >> level) & 1U) == 0 ? merkle_parent(node, siblings[level]) : merkle_parent(siblings[level], node);
  }
  return node;
}

MerkleTree::MerkleTree() : root_(empty_subtree_root(kMerkleDepth)) {}

std::expected<MerkleTree, std::string> MerkleTree::from_leaves(std::span<const Hash32> leaves) {
  if (leaves.size() > kTreeCapacity) return std::unexpected("too many leaves for a tree of depth 32");
  MerkleTree tree;
  if (leaves.empty()) return tree;
  tree.levels_[0].assign(leaves.begin(), leaves.end());
  for (std::size_t h = 1; h <= kMerkleDepth; ++h) {
    const std::uint64_t count = (tree.levels_[h - 1].size() + 1) / 2;
    std::vector<Hash32> parents(count);
    for (std::uint64_t i = 0; i < count; ++i) {
      parents[i] = merkle_parent(tree.node_or_empty(h - 1, 2 * i), tree.node_or_empty(h - 1, 2 * i + 1));
    }
    if (h == kMerkleDepth) {
      tree.root_ = parents[0];
    } else {
      tree.levels_[h] = std::move(parents);
    }
  }
  return tree;
}

const Hash32& MerkleTree::node_or_empty(std::size_t height, std::uint64_t index) const {
  const auto& level = levels_[height];
  return index < level.size() ? level[index] : empty_subtree_root(height);
}

// Everything right of the newest leaf's ancestors is empty, so at each level the
// sibling is either the stored left neighbour or an empty subtree.
Hash32 MerkleTree::hash_up_from_new_leaf(const Hash32& leaf, const auto& store) const {
  Hash32 node = leaf;
  std::uint64_t index = size();
  for (std::size_t h = 0; h < kMerkleDepth; ++h) {
    if (h > 0) store(h, node);
    node = (index & 1U) != 0 ? merkle_parent(levels_[h][index - 1], node) : merkle_parent(node, empty_subtree_root(h));
    index >>= 1;
  }
  return node;
}

Hash32 MerkleTree::root_after_append(const Hash32& leaf) const {
  return hash_up_from_new_leaf(leaf, [](std::size_t, const Hash32&) {});
}

std::expected<Hash32, std::string> MerkleTree::append(const Hash32& leaf) {
  if (size() == kTreeCapacity) return std::unexpected("the note tree is full");
  std::array<Hash32, kMerkleDepth> new_nodes;
  root_ = hash_up_from_new_leaf(leaf, [&](std::size_t h, const Hash32& node) { new_nodes[h] = node; });
  // The new nodes are stored after hashing, since hashing reads the old levels.
  std::uint64_t index = size();
  levels_[0].push_back(leaf);
  for (std::size_t h = 1; h < kMerkleDepth; ++h) {
    index >>= 1;
    if (index < levels_[h].size()) {
      levels_[h][index] = new_nodes[h];
    } else {
      levels_[h].push_back(new_nodes[h]);
    }
  }
  return root_;
}

std::optional<MerkleSiblings> MerkleTree::path(std::uint64_t index) const {
  if (index >= size()) return std::nullopt;
  MerkleSiblings siblings;
  for (std::size_t h = 0; h < kMerkleDepth; ++h) {
    siblings[h] = node_or_empty(h, index ^ 1U);
    index >>= 1;
  }
  return siblings;
}

bool MerkleTree::has_path(std::uint64_t index, const MerkleSiblings& siblings) const {
  if (index >= size()) return false;
  for (std::size_t h = 0; h < kMerkleDepth; ++h) {
    if (siblings[h] != node_or_empty(h, index ^ 1U)) return false;
    index >>= 1;
  }
  return true;
}

}  // namespace stravine::devnet
