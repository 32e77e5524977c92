#pragma once
// Durable chain storage in SQLite (WAL journal, full sync): every write is committed
// to disk before the call returns, so an accepted note survives a killed process.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "devnet/merkle_tree.hpp"

struct sqlite3;

namespace stravine::devnet {

enum class NoteOrigin : std::int64_t { faucet = 0, transfer = 1 };

struct StoredNote {
  std::uint64_t leaf_index = 0;
  Hash32 commitment{};
  Hash32 owner{};
  std::uint64_t value = 0;  // atomic units
  Hash32 tx_hash{};
  std::int64_t created_at = 0;  // Unix seconds
  NoteOrigin origin = NoteOrigin::faucet;
  bool spent = false;
};

struct Block {
  std::uint64_t height = 0;
  Hash32 tip_hash{};
  Hash32 previous_tip_hash{};
  Hash32 state_root{};
  std::uint64_t note_count = 0;
  std::int64_t timestamp = 0;  // Unix seconds
};

// Everything needed to rebuild the in-memory state at start-up.
struct StoredChain {
  std::vector<Hash32> leaves;         // commitments in leaf order
  std::vector<Hash32> roots_after;    // roots_after[i]: the root once leaf i was appended
  std::vector<std::uint64_t> values;  // values[i]: the value of leaf i, atomic units
  // spent_by[i]: the hash of the transfer that spent leaf i, or nothing while it is unspent.
  std::vector<std::optional<Hash32>> spent_by;
  std::optional<Block> last_block;
};

class Storage {
public:
  // Opens or creates the database file; ":memory:" gives a private in-memory database.
  static std::expected<Storage, std::string> open(const std::string& file);

  Storage(Storage&&) noexcept;
  Storage& operator=(Storage&&) noexcept;
  ~Storage();

  std::expected<StoredChain, std::string> load();

  std::expected<void, std::string> append_block(const Block& block);
  std::expected<void, std::string> add_note(const StoredNote& note, const Hash32& root_after);
  // Marks the spent leaf (with its nullifier and the spending transfer's hash, output.tx_hash)
  // and appends the output note in one transaction.
  std::expected<void, std::string> apply_transfer(std::uint64_t spent_leaf, const Hash32& nullifier,
                                                  const StoredNote& output, const Hash32& root_after);

  std::expected<std::vector<StoredNote>, std::string> unspent_notes_of(const Hash32& owner);
  std::expected<std::uint64_t, std::string> faucet_claims_since(const Hash32& owner, std::int64_t since);

private:
  struct Statements;
  explicit Storage(sqlite3* db);

  sqlite3* db_ = nullptr;
  std::unique_ptr<Statements> statements_;

  std::expected<void, std::string> insert_note(const StoredNote& note, const Hash32& root_after);
};

}  // namespace stravine::devnet
