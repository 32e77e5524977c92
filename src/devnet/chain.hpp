#pragma once
// The chain: the note tree, every root it has had, the spent marks and the blocks.
// All state sits behind one mutex; every change is written to storage before it is
// applied in memory, so a change that could not be stored is never visible.
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "devnet/merkle_tree.hpp"
#include "devnet/storage.hpp"

namespace stravine::devnet {

inline constexpr std::string_view kBlockTag = "VSKR_BLOCK_V1";
inline constexpr std::string_view kFaucetTxTag = "VSKR_FAUCET_TX_V1";
inline constexpr std::int64_t kFaucetWindowSeconds = 3600;

// Why the chain refused a request. The kind decides the HTTP status.
struct Refusal {
  enum class Kind { invalid, not_found, conflict, rate_limited, internal };
  Kind kind;
  std::string reason;
};

struct ChainTip {
  Block block;          // the last block
  Hash32 state_root{};  // the live root: notes enter the tree when accepted
  std::uint64_t note_count = 0;
};

struct MembershipProof {
  Hash32 anchor{};
  std::uint64_t leaf_index = 0;
  MerkleSiblings siblings{};
};

// A transfer whose request passed every check that needs no chain state.
struct CheckedTransfer {
  Hash32 tx_hash{};
  Hash32 anchor{};
  Hash32 nullifier{};
  Hash32 output_commitment{};
  Hash32 output_owner{};
  std::uint64_t output_value = 0;
  std::uint64_t input_value = 0;
  std::uint64_t leaf_index = 0;
  MerkleSiblings siblings{};
};

// What the chain knows of a note commitment.
struct NoteStatus {
  enum class State { unspent, spent, unknown };
  State state = State::unknown;
  Hash32 spent_by{};  // the spending transfer's tx_hash when spent
};

struct AppendedNote {
  std::uint64_t leaf_index = 0;
  Hash32 commitment{};
  Hash32 tx_hash{};
  std::uint64_t value = 0;
  Hash32 state_root{};
};

// tip_hash = BLAKE3(kBlockTag || height LE || previous tip_hash || state_root || note_count LE || timestamp LE).
Hash32 block_hash(const Block& block);

class Chain {
public:
  // Rebuilds the in-memory state from storage; writes the genesis block on first start.
  static std::expected<std::unique_ptr<Chain>, std::string> open(Storage storage, std::int64_t now);

  ChainTip tip() const;
  bool is_known_root(const Hash32& root) const;
  std::expected<std::vector<StoredNote>, Refusal> unspent_notes(const Hash32& owner) const;
  // The proof of a commitment in the current tree, or nothing for an unknown one.
  std::optional<MembershipProof> proof(const Hash32& commitment) const;
  // The status of each commitment, in the same order, from one view of the chain.
  std::vector<NoteStatus> note_statuses(std::span<const Hash32> commitments) const;

  // Appends a faucet note unless the owner has had `limit_per_hour` claims in the last hour.
  std::expected<AppendedNote, Refusal> claim_faucet(const Hash32& owner, std::uint64_t value,
                                                    std::span<const std::uint8_t, 32> blinding,
                                                    std::uint64_t limit_per_hour, std::int64_t now);
  // Checks the transfer against the chain: the anchor is a root it has had, the path leads
  // from the stored leaf to it, the leaf is unspent and holds input_value, and the output
  // commitment is new.
  std::expected<void, Refusal> check_transfer(const CheckedTransfer& transfer) const;
  // The same checks and, when they pass, marks the leaf spent and appends the output note.
  std::expected<AppendedNote, Refusal> accept_transfer(const CheckedTransfer& transfer, std::int64_t now);

  std::expected<Block, std::string> produce_block(std::int64_t now);

private:
  struct HashOfHash32 {
    std::size_t operator()(const Hash32& h) const noexcept;
  };

  Chain(Storage storage, MerkleTree tree);
  std::expected<void, Refusal> check_transfer_locked(const CheckedTransfer& transfer) const;
  // Stores a note through `write` (given the root after it), then appends it in memory.
  std::expected<AppendedNote, Refusal> append_note_locked(const StoredNote& note, const auto& write);
  void remember_leaf(const Hash32& commitment, std::uint64_t value, const std::optional<Hash32>& spent_by);

  struct LeafState {
    std::uint64_t value = 0;
    std::optional<Hash32> spent_by;  // the spending transfer's tx_hash once spent
  };

  mutable std::mutex mutex_;
  mutable Storage storage_;
  // Storage is the record; what a submit checks is also held here, so that checking a
  // transfer reads no database.
  MerkleTree tree_;
  std::vector<LeafState> leaves_;
  std::unordered_map<Hash32, std::uint64_t, HashOfHash32> leaf_of_;  // commitment -> leaf index
  std::unordered_set<Hash32, HashOfHash32> roots_;
  Block last_block_;
};

}  // namespace stravine::devnet
