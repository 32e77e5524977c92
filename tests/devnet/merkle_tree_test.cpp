/*
 * Checks the Merkle tree against a slow model that recomputes its nodes from the leaves by
 * recursion. The model itself calls merkle_parent and empty_subtree_root, so it cannot reveal a
 * mistake in those two; the first two tests pin them separately, one by hashing hand-laid bytes
 * and one from zero leaves. Leaves are hashes of numbered strings, which makes them distinct and
 * repeatable between two trees built side by side.
 */
#include "devnet/merkle_tree.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace stravine::devnet {
namespace {

Hash32 leaf_number(std::uint64_t i) {
  const std::string text = "leaf " + std::to_string(i);
  return crypto::blake3({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

// The tree computed from its definition, node by node, with nothing cached.
struct ReferenceTree {
  std::vector<Hash32> leaves;

  // The first leaf under a node is index << height. With 5 leaves, node(2, 1) starts at leaf 4 and
  // is computed, while node(2, 2) starts at leaf 8 and is empty. This cut keeps the recursion from
  // walking the whole range of possible leaves.
  Hash32 node(std::size_t height, std::uint64_t index) const {
    if ((index << height) >= leaves.size()) return empty_subtree_root(height);
    if (height == 0) return leaves[index];
    return merkle_parent(node(height - 1, 2 * index), node(height - 1, 2 * index + 1));
  }
  Hash32 root() const { return node(kMerkleDepth, 0); }
  MerkleSiblings siblings(std::uint64_t index) const {
    MerkleSiblings out;
    // Shifting gives the ancestor at height h and the XOR flips it to its neighbour: for leaf 5
    // the siblings are node 4, then node 3, then node 0.
    for (std::size_t h = 0; h < kMerkleDepth; ++h) out[h] = node(h, (index >> h) ^ 1U);
    return out;
  }
};

TEST(MerkleTree, ParentIsBlake3OfTagLeftRight) {
  Hash32 left{}, right{};
  left.fill(0x11);
  right.fill(0x22);
  const std::string tag = "VSKR_MERKLE_NODE_V1";
  // The tag is 19 characters without a terminating zero, and two 32-byte hashes follow it
  // directly.
  std::array<std::uint8_t, 19 + 64> input{};
  std::copy(tag.begin(), tag.end(), input.begin());
  std::copy(left.begin(), left.end(), input.begin() + 19);
  std::copy(right.begin(), right.end(), input.begin() + 19 + 32);
  EXPECT_EQ(merkle_parent(left, right), crypto::blake3(input));
  EXPECT_NE(merkle_parent(left, right), merkle_parent(right, left));
}

TEST(MerkleTree, EmptyTreeIsBuiltFromZeroLeaves) {
  EXPECT_EQ(empty_subtree_root(0), Hash32{});
  for (std::size_t h = 1; h <= kMerkleDepth; ++h) {
    EXPECT_EQ(empty_subtree_root(h), merkle_parent(empty_subtree_root(h - 1), empty_subtree_root(h - 1)));
  }
  MerkleTree tree;
  EXPECT_EQ(tree.size(), 0U);
  EXPECT_EQ(tree.root(), empty_subtree_root(kMerkleDepth));
  EXPECT_FALSE(tree.path(0));
}

TEST(MerkleTree, AppendsMatchTheDefinitionAndEveryPathLeadsToTheRoot) {
  MerkleTree tree;
  ReferenceTree reference;
  for (std::uint64_t n = 0; n < 33; ++n) {
    const Hash32 leaf = leaf_number(n);
    // Must be asked before the append, since it predicts the root from the current leaves.
    const Hash32 predicted = tree.root_after_append(leaf);
    auto root = tree.append(leaf);
    reference.leaves.push_back(leaf);
    ASSERT_TRUE(root);
    ASSERT_EQ(*root, predicted);
    ASSERT_EQ(*root, reference.root()) << "after " << n + 1 << " leaves";
    for (std::uint64_t i = 0; i <= n; ++i) {
      auto path = tree.path(i);
      ASSERT_TRUE(path);
      ASSERT_EQ(*path, reference.siblings(i)) << "leaf " << i << " of " << n + 1;
      ASSERT_EQ(root_from_path(tree.leaf(i), static_cast<std::uint32_t>(i), *path), tree.root());
    }
    EXPECT_FALSE(tree.path(n + 1));
  }
}

TEST(MerkleTree, BuildingFromLeavesEqualsAppendingThem) {
  for (std::uint64_t count : {1, 2, 3, 8, 33, 100}) {
    std::vector<Hash32> leaves;
    MerkleTree appended;
    for (std::uint64_t i = 0; i < count; ++i) {
      leaves.push_back(leaf_number(i));
      ASSERT_TRUE(appended.append(leaves.back()));
    }
    auto built = MerkleTree::from_leaves(leaves);
    ASSERT_TRUE(built);
    EXPECT_EQ(built->size(), count);
    EXPECT_EQ(built->root(), appended.root());
    // Sampling every seventh leaf keeps the larger counts quick; for 8 leaves this compares paths
    // 0 and 7.
    for (std::uint64_t i = 0; i < count; i += 7) EXPECT_EQ(built->path(i), appended.path(i));
    // Appending to a rebuilt tree continues the same tree.
    ASSERT_TRUE(built->append(leaf_number(count)));
    ASSERT_TRUE(appended.append(leaf_number(count)));
    EXPECT_EQ(built->root(), appended.root());
  }
}

TEST(MerkleTree, PathFailsForAnotherLeafIndexOrSibling) {
  MerkleTree tree;
  for (std::uint64_t i = 0; i < 5; ++i) ASSERT_TRUE(tree.append(leaf_number(i)));
  const MerkleSiblings path = *tree.path(2);
  EXPECT_EQ(root_from_path(leaf_number(2), 2, path), tree.root());
  // Leaf 2 is a left child and 3 a right one, so the same sibling is hashed on the other side.
  EXPECT_NE(root_from_path(leaf_number(2), 3, path), tree.root());
  EXPECT_NE(root_from_path(leaf_number(3), 2, path), tree.root());
  MerkleSiblings changed = path;
  changed[31][0] ^= 1;
  EXPECT_NE(root_from_path(leaf_number(2), 2, changed), tree.root());
  // A high index bit selects the other side on the top level.
  EXPECT_NE(root_from_path(leaf_number(2), 2U | (1U << 31), path), tree.root());
}

}  // namespace
}  // namespace stravine::devnet
