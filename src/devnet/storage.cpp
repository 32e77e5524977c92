#include "devnet/storage.hpp"

#include <sqlite3.h>

#include <cstring>
#include <utility>

namespace stravine::devnet {
namespace {

constexpr int kSchemaVersion = 1;

constexpr const char* kSchema = R"sql(
CREATE TABLE notes(
  leaf_index INTEGER PRIMARY KEY,
  commitment BLOB NOT NULL UNIQUE,
  owner BLOB NOT NULL,
  value INTEGER NOT NULL,          -- atomic units, the unsigned 64-bit value stored bit for bit
  tx_hash BLOB NOT NULL,
  created_at INTEGER NOT NULL,     -- Unix seconds
  origin INTEGER NOT NULL,         -- 0 faucet, 1 transfer
  root_after BLOB NOT NULL,        -- the tree's root once this leaf was appended
  spent_nullifier BLOB,            -- set when the leaf is spent
  spent_in_tx BLOB                 -- the spending transfer's tx_hash, set with spent_nullifier
);
CREATE INDEX notes_by_owner ON notes(owner, origin, created_at);
CREATE TABLE blocks(
  height INTEGER PRIMARY KEY,
  tip_hash BLOB NOT NULL,
  previous_tip_hash BLOB NOT NULL,
  state_root BLOB NOT NULL,
  note_count INTEGER NOT NULL,
  created_at INTEGER NOT NULL
);
)sql";

std::string sqlite_error(sqlite3* db, const char* what) { return std::string(what) + ": " + sqlite3_errmsg(db); }

std::expected<void, std::string> exec(sqlite3* db, const char* sql) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
    std::string error = std::string("database error: ") + (message ? message : "unknown");
    sqlite3_free(message);
    return std::unexpected(error);
  }
  return {};
}

// A prepared statement, reset after every use so it can be run again.
class Statement {
public:
  Statement(sqlite3* db, const char* sql) : db_(db) {
    if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr) != SQLITE_OK) {
      error_ = sqlite_error(db, "cannot prepare statement");
    }
  }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement() { sqlite3_finalize(stmt_); }

  const std::string& error() const { return error_; }

  Statement& bind(int i, std::span<const std::uint8_t> bytes) {
    sqlite3_bind_blob(stmt_, i, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Statement& bind(int i, std::int64_t value) {
    sqlite3_bind_int64(stmt_, i, value);
    return *this;
  }
  Statement& bind_units(int i, std::uint64_t value) { return bind(i, static_cast<std::int64_t>(value)); }

  // Steps once; true when a row is available, false when done.
  std::expected<bool, std::string> step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    return std::unexpected(sqlite_error(db_, "database error"));
  }
  std::expected<void, std::string> run() {
    auto stepped = step();
    reset();
    if (!stepped) return std::unexpected(stepped.error());
    return {};
  }
  void reset() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }

  std::int64_t int64(int column) const { return sqlite3_column_int64(stmt_, column); }
  std::uint64_t units(int column) const { return static_cast<std::uint64_t>(int64(column)); }
  bool is_null(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }
  std::expected<Hash32, std::string> hash(int column) const {
    Hash32 out{};
    if (sqlite3_column_bytes(stmt_, column) != static_cast<int>(out.size())) {
      return std::unexpected("database is corrupt: a stored hash is not 32 bytes");
    }
    std::memcpy(out.data(), sqlite3_column_blob(stmt_, column), out.size());
    return out;
  }

private:
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
  std::string error_;
};

// Resets a statement on every exit path of a query.
struct ResetOnExit {
  Statement& statement;
  ~ResetOnExit() { statement.reset(); }
};

constexpr const char* kNoteColumns =
    "leaf_index, commitment, owner, value, tx_hash, created_at, origin, spent_nullifier IS NOT NULL";

std::expected<StoredNote, std::string> read_note(const Statement& s) {
  StoredNote note;
  note.leaf_index = s.units(0);
  auto commitment = s.hash(1);
  auto owner = s.hash(2);
  auto tx_hash = s.hash(4);
  if (!commitment || !owner || !tx_hash) return std::unexpected("database is corrupt: a stored hash is not 32 bytes");
  note.commitment = *commitment;
  note.owner = *owner;
  note.value = s.units(3);
  note.tx_hash = *tx_hash;
  note.created_at = s.int64(5);
  note.origin = s.int64(6) == 0 ? NoteOrigin::faucet : NoteOrigin::transfer;
  note.spent = s.int64(7) != 0;
  return note;
}

std::string note_query(const char* condition) {
  return std::string("SELECT ") + kNoteColumns + " FROM notes WHERE " + condition;
}

}  // namespace

struct Storage::Statements {
  explicit Statements(sqlite3* db)
      : insert_note(db,
                    "INSERT INTO notes(leaf_index, commitment, owner, value, tx_hash, created_at, origin, root_after)"
                    " VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)"),
        mark_spent(db,
                   "UPDATE notes SET spent_nullifier = ?2, spent_in_tx = ?3"
                   " WHERE leaf_index = ?1 AND spent_nullifier IS NULL"),
        insert_block(db,
                     "INSERT INTO blocks(height, tip_hash, previous_tip_hash, state_root, note_count, created_at)"
                     " VALUES(?1, ?2, ?3, ?4, ?5, ?6)"),
        unspent_of(db, note_query("owner = ?1 AND spent_nullifier IS NULL ORDER BY leaf_index").c_str()),
        claims_since(db, "SELECT COUNT(*) FROM notes WHERE owner = ?1 AND origin = 0 AND created_at > ?2"),
        begin(db, "BEGIN IMMEDIATE"),
        commit(db, "COMMIT"),
        rollback(db, "ROLLBACK") {}

  Statement insert_note, mark_spent, insert_block, unspent_of, claims_since, begin, commit, rollback;

  std::string first_error() const {
    for (const Statement* s :
         {&insert_note, &mark_spent, &insert_block, &unspent_of, &claims_since, &begin, &commit, &rollback}) {
      if (!s->error().empty()) return s->error();
    }
    return {};
  }
};

Storage::Storage(sqlite3* db) : db_(db) {}
Storage::Storage(Storage&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), statements_(std::move(other.statements_)) {}
Storage& Storage::operator=(Storage&& other) noexcept {
  if (this != &other) {
    statements_.reset();
    sqlite3_close(db_);
    db_ = std::exchange(other.db_, nullptr);
    statements_ = std::move(other.statements_);
  }
  return *this;
}
Storage::~Storage() {
  statements_.reset();  // statements must be finalized before the connection closes
  sqlite3_close(db_);
}

std::expected<Storage, std::string> Storage::open(const std::string& file) {
  sqlite3* db = nullptr;
  const int rc =
      sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  Storage storage(db);  // closes the connection on every failure below
  if (rc != SQLITE_OK) {
    return std::unexpected("cannot open database " + file + ": " + (db ? sqlite3_errmsg(db) : "out of memory"));
  }
  // WAL with full sync: a commit returns only once its log record is on disk.
  if (auto r = exec(db, "PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL; PRAGMA busy_timeout = 5000;"); !r) {
    return std::unexpected(r.error());
  }
  int version = 0;
  {
    Statement user_version(db, "PRAGMA user_version");
    if (!user_version.error().empty()) return std::unexpected(user_version.error());
    auto row = user_version.step();
    if (!row) return std::unexpected(row.error());
    version = static_cast<int>(user_version.int64(0));
  }
  if (version == 0) {
    const std::string create =
        std::string("BEGIN; ") + kSchema + "PRAGMA user_version = " + std::to_string(kSchemaVersion) + "; COMMIT;";
    if (auto r = exec(db, create.c_str()); !r) return std::unexpected(r.error());
  } else if (version != kSchemaVersion) {
    return std::unexpected("database " + file + " has unsupported schema version " + std::to_string(version));
  }
  // SQLite opens a file it may not write read-only without a word, and every write would
  // fail later: find out now, with a write that changes nothing.
  const std::string unwritable = "chain file " + file + " cannot be written";
  if (sqlite3_db_readonly(db, "main") == 1) return std::unexpected(unwritable + " (it is read-only)");
  const std::string probe = "BEGIN IMMEDIATE; PRAGMA user_version = " + std::to_string(kSchemaVersion) + "; COMMIT;";
  if (auto r = exec(db, probe.c_str()); !r) {
    exec(db, "ROLLBACK");
    return std::unexpected(unwritable + ": " + r.error());
  }
  storage.statements_ = std::make_unique<Statements>(db);
  if (auto error = storage.statements_->first_error(); !error.empty()) return std::unexpected(error);
  return storage;
}

std::expected<StoredChain, std::string> Storage::load() {
  StoredChain chain;
  // Every spend has stored the spending transfer's hash beside the nullifier from the
  // first schema on, so files written by earlier versions hold it too.
  Statement leaves(db_,
                   "SELECT leaf_index, commitment, root_after, value, spent_nullifier IS NOT NULL, spent_in_tx"
                   " FROM notes ORDER BY leaf_index");
  if (!leaves.error().empty()) return std::unexpected(leaves.error());
  for (;;) {
    auto row = leaves.step();
    if (!row) return std::unexpected(row.error());
    if (!*row) break;
    if (leaves.units(0) != chain.leaves.size()) return std::unexpected("database is corrupt: leaf indexes have a gap");
    auto commitment = leaves.hash(1);
    auto root = leaves.hash(2);
    if (!commitment) return std::unexpected(commitment.error());
    if (!root) return std::unexpected(root.error());
    chain.leaves.push_back(*commitment);
    chain.roots_after.push_back(*root);
    chain.values.push_back(leaves.units(3));
    std::optional<Hash32> spent_by;
    if (leaves.int64(4) != 0) {
      auto tx_hash = leaves.hash(5);
      if (!tx_hash) return std::unexpected("database is corrupt: a spent leaf has no spending transfer hash");
      spent_by = *tx_hash;
    }
    chain.spent_by.push_back(spent_by);
  }
  Statement last(db_,
                 "SELECT height, tip_hash, previous_tip_hash, state_root, note_count, created_at"
                 " FROM blocks ORDER BY height DESC LIMIT 1");
  if (!last.error().empty()) return std::unexpected(last.error());
  auto row = last.step();
  if (!row) return std::unexpected(row.error());
  if (*row) {
    auto tip = last.hash(1);
    auto previous = last.hash(2);
    auto root = last.hash(3);
    if (!tip || !previous || !root) return std::unexpected("database is corrupt: a stored hash is not 32 bytes");
    chain.last_block = Block{last.units(0), *tip, *previous, *root, last.units(4), last.int64(5)};
  }
  return chain;
}

std::expected<void, std::string> Storage::append_block(const Block& block) {
  return statements_->insert_block.bind_units(1, block.height)
      .bind(2, block.tip_hash)
      .bind(3, block.previous_tip_hash)
      .bind(4, block.state_root)
      .bind_units(5, block.note_count)
      .bind(6, block.timestamp)
      .run();
}

std::expected<void, std::string> Storage::insert_note(const StoredNote& note, const Hash32& root_after) {
  return statements_->insert_note.bind_units(1, note.leaf_index)
      .bind(2, note.commitment)
      .bind(3, note.owner)
      .bind_units(4, note.value)
      .bind(5, note.tx_hash)
      .bind(6, note.created_at)
      .bind(7, static_cast<std::int64_t>(note.origin))
      .bind(8, root_after)
      .run();
}

std::expected<void, std::string> Storage::add_note(const StoredNote& note, const Hash32& root_after) {
  return insert_note(note, root_after);  // a single statement commits atomically on its own
}

std::expected<void, std::string> Storage::apply_transfer(std::uint64_t spent_leaf, const Hash32& nullifier,
                                                         const StoredNote& output, const Hash32& root_after) {
  Statements& s = *statements_;
  if (auto r = s.begin.run(); !r) return r;
  auto body = [&]() -> std::expected<void, std::string> {
    if (auto r = s.mark_spent.bind_units(1, spent_leaf).bind(2, nullifier).bind(3, output.tx_hash).run(); !r) return r;
    if (sqlite3_changes(db_) != 1) return std::unexpected("leaf " + std::to_string(spent_leaf) + " is not unspent");
    return insert_note(output, root_after);
  }();
  if (!body) {
    (void)s.rollback.run();
    return body;
  }
  if (auto r = s.commit.run(); !r) {
    (void)s.rollback.run();
    return r;
  }
  return {};
}

std::expected<std::vector<StoredNote>, std::string> Storage::unspent_notes_of(const Hash32& owner) {
  Statement& s = statements_->unspent_of;
  ResetOnExit reset{s};
  s.bind(1, owner);
  std::vector<StoredNote> notes;
  for (;;) {
    auto row = s.step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return notes;
    auto note = read_note(s);
    if (!note) return std::unexpected(note.error());
    notes.push_back(*note);
  }
}

std::expected<std::uint64_t, std::string> Storage::faucet_claims_since(const Hash32& owner, std::int64_t since) {
  Statement& s = statements_->claims_since;
  ResetOnExit reset{s};
  s.bind(1, owner).bind(2, since);
  auto row = s.step();
  if (!row) return std::unexpected(row.error());
  return s.units(0);
}

}  // namespace stravine::devnet
