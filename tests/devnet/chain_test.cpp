// The chain with its storage, driven directly: blocks, faucet notes, spends, roots and restarts.
#include "devnet/chain.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devnet_process.hpp"
#include "engine/note_hashes.hpp"

namespace stravine::devnet {
namespace {

using testing::TempDir;

constexpr std::int64_t kStart = 1700000000;
constexpr std::uint64_t kHundred = 100 * 100000000ULL;

std::unique_ptr<Chain> open_chain(const std::string& file, std::int64_t now = kStart) {
  auto storage = Storage::open(file);
  EXPECT_TRUE(storage) << storage.error();
  auto chain = Chain::open(std::move(*storage), now);
  EXPECT_TRUE(chain) << chain.error();
  return std::move(*chain);
}

Hash32 filled(std::uint8_t byte) {
  Hash32 h;
  h.fill(byte);
  return h;
}

TEST(Chain, BlocksChainByTheirHash) {
  auto chain = open_chain(":memory:");
  const Block genesis = chain->tip().block;
  EXPECT_EQ(genesis.height, 0U);
  EXPECT_EQ(genesis.previous_tip_hash, Hash32{});
  EXPECT_EQ(genesis.state_root, empty_subtree_root(kMerkleDepth));

  Block previous = genesis;
  for (std::int64_t i = 1; i <= 3; ++i) {
    auto block = chain->produce_block(kStart + 5 * i);
    ASSERT_TRUE(block) << block.error();
    EXPECT_EQ(block->height, previous.height + 1);
    EXPECT_EQ(block->previous_tip_hash, previous.tip_hash);
    // tip_hash = BLAKE3("VSKR_BLOCK_V1" || height || previous || root || note count || time), integers LE.
    crypto::Blake3Hasher hasher;
    hasher.update(std::string_view("VSKR_BLOCK_V1"))
        .update_u64_le(block->height)
        .update(previous.tip_hash)
        .update(block->state_root)
        .update_u64_le(block->note_count)
        .update_u64_le(static_cast<std::uint64_t>(kStart + 5 * i));
    EXPECT_EQ(block->tip_hash, hasher.finalize());
    EXPECT_EQ(chain->tip().block.tip_hash, block->tip_hash);
    previous = *block;
  }
}

TEST(Chain, FaucetNotesEnterTheTreeAndEveryRootStaysKnown) {
  auto chain = open_chain(":memory:");
  const Hash32 owner = filled(0xab);
  const Hash32 blinding = filled(0x07);
  std::vector<Hash32> roots{chain->tip().state_root};
  auto note = chain->claim_faucet(owner, kHundred, blinding, 20, kStart);
  ASSERT_TRUE(note);
  EXPECT_EQ(note->commitment, engine::note_commitment(engine::ShieldedNote(owner, kHundred, blinding)));
  EXPECT_EQ(note->leaf_index, 0U);
  EXPECT_EQ(note->state_root, chain->tip().state_root);

  // The same blinding gives the same commitment: storage refuses it and nothing changes in memory.
  auto again = chain->claim_faucet(owner, kHundred, blinding, 20, kStart);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().kind, Refusal::Kind::internal);
  EXPECT_EQ(chain->tip().note_count, 1U);
  EXPECT_EQ(chain->tip().state_root, note->state_root);

  roots.push_back(chain->tip().state_root);
  for (std::uint8_t b = 1; b <= 4; ++b) {
    ASSERT_TRUE(chain->claim_faucet(owner, kHundred, filled(b), 20, kStart));
    roots.push_back(chain->tip().state_root);
  }
  EXPECT_EQ(chain->tip().note_count, 5U);
  for (const Hash32& root : roots) EXPECT_TRUE(chain->is_known_root(root));
  EXPECT_FALSE(chain->is_known_root(filled(0x99)));

  auto notes = chain->unspent_notes(owner);
  ASSERT_TRUE(notes);
  ASSERT_EQ(notes->size(), 5U);
  for (std::uint64_t i = 0; i < 5; ++i) {
    EXPECT_EQ((*notes)[i].leaf_index, i);
    EXPECT_EQ((*notes)[i].value, kHundred);
    EXPECT_EQ((*notes)[i].created_at, kStart);
    auto proof = chain->proof((*notes)[i].commitment);
    ASSERT_TRUE(proof);
    EXPECT_EQ(proof->leaf_index, i);
    EXPECT_EQ(proof->anchor, chain->tip().state_root);
    EXPECT_EQ(root_from_path((*notes)[i].commitment, static_cast<std::uint32_t>(i), proof->siblings), proof->anchor);
  }
  EXPECT_FALSE(chain->proof(filled(0x55)));
  EXPECT_TRUE(chain->unspent_notes(filled(0x01))->empty());
}

TEST(Chain, FaucetLimitCountsClaimsOfTheLastHourPerAddress) {
  auto chain = open_chain(":memory:");
  const Hash32 a = filled(0xa0), b = filled(0xb0);
  std::uint8_t blinding = 0;
  const auto claim = [&](const Hash32& owner, std::int64_t now) {
    return chain->claim_faucet(owner, kHundred, filled(++blinding), 2, now);
  };
  EXPECT_TRUE(claim(a, kStart));
  EXPECT_TRUE(claim(a, kStart + 10));
  auto third = claim(a, kStart + 20);
  ASSERT_FALSE(third);
  EXPECT_EQ(third.error().kind, Refusal::Kind::rate_limited);
  EXPECT_TRUE(claim(b, kStart + 20));                                     // another address has its own count
  EXPECT_FALSE(claim(a, kStart + 3599));                                  // the first claim is still inside the hour
  EXPECT_TRUE(claim(a, kStart + 3600));                                   // an hour later it no longer counts
  auto none = chain->claim_faucet(b, kHundred, filled(0xee), 0, kStart);  // a limit of 0 turns the faucet off
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().kind, Refusal::Kind::rate_limited);
}

TEST(Chain, ReopeningRestoresTreeRootsAndBlocks) {
  TempDir dir;
  const std::string file = (dir.path() / "chain.sqlite3").string();
  ChainTip before;
  std::vector<Hash32> roots;
  {
    auto chain = open_chain(file);
    for (std::uint8_t b = 1; b <= 3; ++b) {
      ASSERT_TRUE(chain->claim_faucet(filled(0xab), kHundred, filled(b), 20, kStart));
      roots.push_back(chain->tip().state_root);
    }
    ASSERT_TRUE(chain->produce_block(kStart + 5));
    before = chain->tip();
  }
  auto chain = open_chain(file, kStart + 100);
  const ChainTip after = chain->tip();
  EXPECT_EQ(after.block.height, before.block.height);
  EXPECT_EQ(after.block.tip_hash, before.block.tip_hash);
  EXPECT_EQ(after.state_root, before.state_root);
  EXPECT_EQ(after.note_count, 3U);
  for (const Hash32& root : roots) EXPECT_TRUE(chain->is_known_root(root));
  ASSERT_TRUE(chain->claim_faucet(filled(0xab), kHundred, filled(9), 20, kStart + 100));
  EXPECT_EQ(chain->tip().note_count, 4U);
}

// A transfer the chain accepts: it spends the note at `commitment` on its live path.
CheckedTransfer spend_of(const Chain& chain, const Hash32& commitment, const Hash32& tx_hash, const Hash32& output) {
  const auto proof = chain.proof(commitment);
  EXPECT_TRUE(proof);
  CheckedTransfer t;
  t.tx_hash = tx_hash;
  t.anchor = proof->anchor;
  t.nullifier = filled(0x11);
  t.output_commitment = output;
  t.output_owner = filled(0xcd);
  t.output_value = 60 * 100000000ULL;
  t.input_value = kHundred;
  t.leaf_index = proof->leaf_index;
  t.siblings = proof->siblings;
  return t;
}

TEST(Chain, NoteStatusesNameTheSpendingTransferInRequestOrderAndSurviveReopening) {
  TempDir dir;
  const std::string file = (dir.path() / "chain.sqlite3").string();
  const Hash32 spender = filled(0x5e), output = filled(0x22), unknown = filled(0x99);
  Hash32 spent{}, kept{};
  {
    auto chain = open_chain(file);
    spent = chain->claim_faucet(filled(0xab), kHundred, filled(1), 20, kStart)->commitment;
    kept = chain->claim_faucet(filled(0xab), kHundred, filled(2), 20, kStart)->commitment;
    ASSERT_TRUE(chain->accept_transfer(spend_of(*chain, spent, spender, output), kStart));
  }
  using State = NoteStatus::State;
  const std::vector<Hash32> asked{kept, spent, unknown, output, spent};
  for (std::int64_t start : {kStart, kStart + 100}) {  // before and after one more reopening
    auto chain = open_chain(file, start);
    const std::vector<NoteStatus> statuses = chain->note_statuses(asked);
    ASSERT_EQ(statuses.size(), asked.size());
    const State expected[] = {State::unspent, State::spent, State::unknown, State::unspent, State::spent};
    for (std::size_t i = 0; i < asked.size(); ++i) {
      EXPECT_EQ(statuses[i].state, expected[i]) << i;
      EXPECT_EQ(statuses[i].spent_by, expected[i] == State::spent ? spender : Hash32{}) << i;
    }
    EXPECT_TRUE(chain->note_statuses({}).empty());
  }
  // A spend made after reopening is reported at once, with its own transfer.
  auto chain = open_chain(file, kStart + 200);
  ASSERT_TRUE(chain->accept_transfer(spend_of(*chain, kept, filled(0x6f), filled(0x23)), kStart + 200));
  const std::vector<Hash32> one{kept};
  const NoteStatus now = chain->note_statuses(one).front();
  EXPECT_EQ(now.state, State::spent);
  EXPECT_EQ(now.spent_by, filled(0x6f));
}

}  // namespace
}  // namespace stravine::devnet
