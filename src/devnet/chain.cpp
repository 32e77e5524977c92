#include "devnet/chain.hpp"

#include <cstring>

#include "engine/note_hashes.hpp"

namespace stravine::devnet {
namespace {

Refusal internal(const std::string& message) { return {Refusal::Kind::internal, "Storage error: " + message}; }

}  // namespace

Hash32 block_hash(const Block& block) {
  crypto::Blake3Hasher hasher;
  hasher.update(kBlockTag)
      .update_u64_le(block.height)
      .update(block.previous_tip_hash)
      .update(block.state_root)
      .update_u64_le(block.note_count)
      .update_u64_le(static_cast<std::uint64_t>(block.timestamp));
  return hasher.finalize();
}

std::size_t Chain::HashOfHash32::operator()(const Hash32& h) const noexcept {
  std::size_t value;
  std::memcpy(&value, h.data(), sizeof value);
  return value;
}

Chain::Chain(Storage storage, MerkleTree tree) : storage_(std::move(storage)), tree_(std::move(tree)) {}

std::expected<std::unique_ptr<Chain>, std::string> Chain::open(Storage storage, std::int64_t now) {
  auto stored = storage.load();
  if (!stored) return std::unexpected(stored.error());
  auto tree = MerkleTree::from_leaves(stored->leaves);
  if (!tree) return std::unexpected(tree.error());
  if (!stored->roots_after.empty() && stored->roots_after.back() != tree->root()) {
    return std::unexpected("database is corrupt: the stored root does not match the stored notes");
  }
  std::unique_ptr<Chain> chain(new Chain(std::move(storage), std::move(*tree)));
  for (std::size_t i = 0; i < stored->leaves.size(); ++i) {
    chain->remember_leaf(stored->leaves[i], stored->values[i], stored->spent_by[i]);
  }
  chain->roots_.insert(empty_subtree_root(kMerkleDepth));
  chain->roots_.insert(stored->roots_after.begin(), stored->roots_after.end());
  if (stored->last_block) {
    chain->last_block_ = *stored->last_block;
  } else {
    Block genesis{0, {}, {}, chain->tree_.root(), chain->tree_.size(), now};
    genesis.tip_hash = block_hash(genesis);
    if (auto r = chain->storage_.append_block(genesis); !r) return std::unexpected(r.error());
    chain->last_block_ = genesis;
  }
  return chain;
}

ChainTip Chain::tip() const {
  std::lock_guard lock(mutex_);
  return {last_block_, tree_.root(), tree_.size()};
}

bool Chain::is_known_root(const Hash32& root) const {
  std::lock_guard lock(mutex_);
  return roots_.contains(root);
}

std::expected<std::vector<StoredNote>, Refusal> Chain::unspent_notes(const Hash32& owner) const {
  std::lock_guard lock(mutex_);
  auto notes = storage_.unspent_notes_of(owner);
  if (!notes) return std::unexpected(internal(notes.error()));
  return std::move(*notes);
}

std::optional<MembershipProof> Chain::proof(const Hash32& commitment) const {
  std::lock_guard lock(mutex_);
  const auto leaf = leaf_of_.find(commitment);
  if (leaf == leaf_of_.end()) return std::nullopt;
  return MembershipProof{tree_.root(), leaf->second, *tree_.path(leaf->second)};
}

std::vector<NoteStatus> Chain::note_statuses(std::span<const Hash32> commitments) const {
  std::vector<NoteStatus> statuses;
  statuses.reserve(commitments.size());
  std::lock_guard lock(mutex_);
  for (const Hash32& commitment : commitments) {
    const auto leaf = leaf_of_.find(commitment);
    if (leaf == leaf_of_.end()) {
      statuses.push_back({NoteStatus::State::unknown, {}});
    } else if (const auto& spent_by = leaves_[leaf->second].spent_by) {
      statuses.push_back({NoteStatus::State::spent, *spent_by});
    } else {
      statuses.push_back({NoteStatus::State::unspent, {}});
    }
  }
  return statuses;
}

void Chain::remember_leaf(const Hash32& commitment, std::uint64_t value, const std::optional<Hash32>& spent_by) {
  leaf_of_.emplace(commitment, leaves_.size());
  leaves_.push_back({value, spent_by});
}

std::expected<AppendedNote, Refusal> Chain::append_note_locked(const StoredNote& note, const auto& write) {
  if (tree_.size() == kTreeCapacity) return std::unexpected(Refusal{Refusal::Kind::conflict, "The note tree is full"});
  const Hash32 root = tree_.root_after_append(note.commitment);
  if (auto r = write(root); !r) return std::unexpected(internal(r.error()));
  (void)tree_.append(note.commitment);
  remember_leaf(note.commitment, note.value, std::nullopt);
  roots_.insert(root);
  return AppendedNote{note.leaf_index, note.commitment, note.tx_hash, note.value, root};
}

std::expected<AppendedNote, Refusal> Chain::claim_faucet(const Hash32& owner, std::uint64_t value,
                                                         std::span<const std::uint8_t, 32> blinding,
                                                         std::uint64_t limit_per_hour, std::int64_t now) {
  std::lock_guard lock(mutex_);
  auto claims = storage_.faucet_claims_since(owner, now - kFaucetWindowSeconds);
  if (!claims) return std::unexpected(internal(claims.error()));
  if (*claims >= limit_per_hour) {
    return std::unexpected(
        Refusal{Refusal::Kind::rate_limited,
                "Faucet limit reached: " + std::to_string(limit_per_hour) + " claims per address per hour"});
  }
  StoredNote note;
  note.leaf_index = tree_.size();
  note.commitment = engine::note_commitment(engine::ShieldedNote(owner, value, blinding));
  note.owner = owner;
  note.value = value;
  note.tx_hash = crypto::blake3_tagged(kFaucetTxTag, {note.commitment});
  note.created_at = now;
  note.origin = NoteOrigin::faucet;
  return append_note_locked(note, [&](const Hash32& root) { return storage_.add_note(note, root); });
}

std::expected<void, Refusal> Chain::check_transfer_locked(const CheckedTransfer& t) const {
  const auto invalid = [](std::string reason) { return std::unexpected(Refusal{Refusal::Kind::invalid, reason}); };
  const auto conflict = [](std::string reason) { return std::unexpected(Refusal{Refusal::Kind::conflict, reason}); };
  const std::string leaf = std::to_string(t.leaf_index);

  if (!roots_.contains(t.anchor)) return invalid("Unknown anchor: not a root this chain has had");
  if (t.leaf_index >= tree_.size()) return invalid("No note at leaf index " + leaf);
  // A path equal to the live tree's path for the live root needs no hashing.
  const bool live_path = t.anchor == tree_.root() && tree_.has_path(t.leaf_index, t.siblings);
  if (!live_path &&
      root_from_path(tree_.leaf(t.leaf_index), static_cast<std::uint32_t>(t.leaf_index), t.siblings) != t.anchor) {
    return invalid("Merkle path does not lead from leaf " + leaf + " to the anchor");
  }
  const LeafState& state = leaves_[t.leaf_index];
  if (state.spent_by) return conflict("Note at leaf index " + leaf + " is already spent");
  if (state.value != t.input_value) {
    return invalid("Input value " + std::to_string(t.input_value) + " does not equal the value " +
                   std::to_string(state.value) + " of the note at leaf index " + leaf);
  }
  if (const auto existing = leaf_of_.find(t.output_commitment); existing != leaf_of_.end()) {
    return conflict("Output commitment is already in the tree at leaf index " + std::to_string(existing->second));
  }
  return {};
}

std::expected<void, Refusal> Chain::check_transfer(const CheckedTransfer& transfer) const {
  std::lock_guard lock(mutex_);
  return check_transfer_locked(transfer);
}

std::expected<AppendedNote, Refusal> Chain::accept_transfer(const CheckedTransfer& transfer, std::int64_t now) {
  std::lock_guard lock(mutex_);
  if (auto checked = check_transfer_locked(transfer); !checked) return std::unexpected(checked.error());
  StoredNote output;
  output.leaf_index = tree_.size();
  output.commitment = transfer.output_commitment;
  output.owner = transfer.output_owner;
  output.value = transfer.output_value;
  output.tx_hash = transfer.tx_hash;
  output.created_at = now;
  output.origin = NoteOrigin::transfer;
  auto appended = append_note_locked(output, [&](const Hash32& root) {
    return storage_.apply_transfer(transfer.leaf_index, transfer.nullifier, output, root);
  });
  if (appended) leaves_[transfer.leaf_index].spent_by = transfer.tx_hash;
  return appended;
}

std::expected<Block, std::string> Chain::produce_block(std::int64_t now) {
  std::lock_guard lock(mutex_);
  Block block{last_block_.height + 1, {}, last_block_.tip_hash, tree_.root(), tree_.size(), now};
  block.tip_hash = block_hash(block);
  if (auto r = storage_.append_block(block); !r) return std::unexpected(r.error());
  last_block_ = block;
  return block;
}

}  // namespace stravine::devnet
