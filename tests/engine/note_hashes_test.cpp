#include "engine/note_hashes.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <new>

#include "engine/account_keys.hpp"
#include "test_support.hpp"

namespace stravine::engine {
namespace {

using test::b3sum_hex;
using test::Bytes;
using test::bytes_of;
using test::concat;
using test::filled;
using test::from_hex;
using test::to_hex;

AccountAddress address_from(const Bytes& bytes) {
  AccountAddress a{};
  std::copy_n(bytes.begin(), a.size(), a.begin());
  return a;
}

std::array<std::uint8_t, 32> array32(const Bytes& bytes) {
  std::array<std::uint8_t, 32> a{};
  std::copy_n(bytes.begin(), a.size(), a.begin());
  return a;
}

// Little-endian bytes written out by hand, not by the code under test.
struct NoteCase {
  const char* name;
  std::uint64_t value;
  const char* value_le;
  std::uint64_t reserved;
  const char* reserved_le;
};

TEST(NoteHashes, CommitmentAndNullifierMatchB3sumOverTheLayout) {
  const NoteCase cases[] = {
      {"one VSKR", 100000000, "00e1f50500000000", 0, "0000000000000000"},
      {"zero", 0, "0000000000000000", 0, "0000000000000000"},
      {"largest value", 18446744073709551615ull, "ffffffffffffffff", 0, "0000000000000000"},
      {"reserved word set", 258, "0201000000000000", 0x0102030405060708ull, "0807060504030201"},
  };
  const Bytes owner = filled(32, 0x10);
  const Bytes blinding = filled(32, 0xa0, 3);
  const Bytes secret = filled(32, 0x55, 7);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ShieldedNote note(address_from(owner), c.value, array32(blinding), c.reserved);
    const std::string commitment = b3sum_hex(
        concat({bytes_of("VSKR_NOTE_COMMITMENT_V1"), owner, from_hex(c.value_le), blinding, from_hex(c.reserved_le)}));
    EXPECT_EQ(to_hex(note_commitment(note)), commitment);
    EXPECT_EQ(to_hex(note_nullifier(note, array32(secret))),
              b3sum_hex(concat({bytes_of("VSKR_NOTE_NULLIFIER_V1"), secret, from_hex(commitment)})));
  }
}

TEST(NoteHashes, CommitmentDependsOnEveryMemberInItsPlace) {
  const auto owner = address_from(filled(32, 1));
  const auto blinding = array32(filled(32, 200));
  const ShieldedNote base(owner, 100000000, blinding);
  const auto reference = note_commitment(base);

  // The layout with value and blinding swapped, or the value big-endian, is another hash.
  const Bytes tag = bytes_of("VSKR_NOTE_COMMITMENT_V1");
  const Bytes owner_b(owner.begin(), owner.end()), blinding_b(blinding.begin(), blinding.end());
  const Bytes zero8(8, 0);
  EXPECT_NE(to_hex(reference), b3sum_hex(concat({tag, owner_b, blinding_b, from_hex("00e1f50500000000"), zero8})));
  EXPECT_NE(to_hex(reference), b3sum_hex(concat({tag, owner_b, from_hex("0000000005f5e100"), blinding_b, zero8})));

  auto other_blinding = blinding;
  other_blinding[31] ^= 1;
  auto other_owner = owner;
  other_owner[0] ^= 1;
  EXPECT_NE(note_commitment(ShieldedNote(owner, 100000000, blinding, 1)), reference);
  EXPECT_NE(note_commitment(ShieldedNote(owner, 100000001, blinding)), reference);
  EXPECT_NE(note_commitment(ShieldedNote(owner, 100000000, other_blinding)), reference);
  EXPECT_NE(note_commitment(ShieldedNote(other_owner, 100000000, blinding)), reference);
}

TEST(NoteHashes, NullifierDependsOnTheNoteOnlyThroughItsCommitment) {
  const ShieldedNote note(address_from(filled(32, 9)), 5, array32(filled(32, 77)));
  const ShieldedNote same(address_from(filled(32, 9)), 5, array32(filled(32, 77)));
  const auto secret = array32(filled(32, 3));
  auto other_secret = secret;
  other_secret[0] ^= 0x80;
  EXPECT_EQ(note_nullifier(note, secret), note_nullifier(same, secret));
  EXPECT_NE(note_nullifier(note, secret), note_nullifier(note, other_secret));
}

TEST(NoteHashes, PublicInputsLayoutAndDigest) {
  TransferPublicInputs inputs;
  inputs.anchor = array32(filled(32, 0x01));
  inputs.nullifier = array32(filled(32, 0x40));
  inputs.output_commitment = array32(filled(32, 0x80));
  inputs.fee = 100000000;
  const auto encoded = inputs.encode();
  const Bytes expected =
      concat({filled(32, 0x01), filled(32, 0x40), filled(32, 0x80), from_hex("00e1f50500000000"), Bytes(8, 0)});
  EXPECT_EQ(Bytes(encoded.begin(), encoded.end()), expected);
  EXPECT_EQ(to_hex(transaction_digest(inputs)), b3sum_hex(concat({bytes_of("VSKR_STRAVINE_TX_V1"), expected})));

  const auto decoded = TransferPublicInputs::decode(encoded);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(*decoded, inputs);

  inputs.fee = 0;
  const auto zero_fee = inputs.encode();
  EXPECT_TRUE(std::all_of(zero_fee.begin() + 96, zero_fee.end(), [](std::uint8_t b) { return b == 0; }));
  EXPECT_NE(transaction_digest(inputs), transaction_digest(*decoded));

  inputs.reserved = 0x1122334455667788ull;
  const auto with_reserved = inputs.encode();
  EXPECT_EQ(to_hex(std::span(with_reserved).subspan(104)), "8877665544332211");
  EXPECT_EQ(TransferPublicInputs::decode(with_reserved)->reserved, inputs.reserved);
}

// A transfer's check gives, hash for hash, what the separate functions (checked against
// b3sum above) give, for notes that differ in every member.
TEST(NoteHashes, TransferHashesEqualTheSeparateHashes) {
  const ShieldedNote input(address_from(filled(32, 0x21)), 100000000, array32(filled(32, 0x31, 5)));
  const ShieldedNote output(address_from(filled(32, 0x42)), 18446744073709551615ull, array32(filled(32, 0x52, 9)),
                            0x0102030405060708ull);
  const auto secret = array32(filled(32, 0x63, 11));
  TransferPublicInputs inputs;
  inputs.anchor = array32(filled(32, 0x74));
  inputs.nullifier = array32(filled(32, 0x85));
  inputs.output_commitment = array32(filled(32, 0x96));
  inputs.fee = 123456789;
  const TransferHashes hashes = transfer_hashes(input, secret, output, inputs);
  EXPECT_EQ(hashes.input_commitment, note_commitment(input));
  EXPECT_EQ(hashes.input_nullifier, note_nullifier(input, secret));
  EXPECT_EQ(hashes.output_commitment, note_commitment(output));
  EXPECT_EQ(hashes.digest, transaction_digest(inputs));
  // The messages do not mix: swapping the notes swaps the commitments.
  const TransferHashes swapped = transfer_hashes(output, secret, input, inputs);
  EXPECT_EQ(swapped.input_commitment, hashes.output_commitment);
  EXPECT_EQ(swapped.output_commitment, hashes.input_commitment);
  EXPECT_EQ(swapped.input_nullifier, note_nullifier(output, secret));
}

TEST(NoteHashes, PublicInputsDecodeRejectsOtherLengths) {
  for (std::size_t n : {0u, 111u, 113u}) {
    const auto result = TransferPublicInputs::decode(Bytes(n, 0));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "Public inputs must be exactly 112 bytes");
  }
}

TEST(AccountAddress, IsB3sumOfTagAndPublicKeyAndDisplaysEightBytes) {
  const Bytes public_key = filled(crypto::mayo3::kPublicKeyBytes, 0x33, 5);
  std::array<std::uint8_t, crypto::mayo3::kPublicKeyBytes> pk{};
  std::copy(public_key.begin(), public_key.end(), pk.begin());
  const std::string expected = b3sum_hex(concat({bytes_of("VSKR_MAYO3_ADDR_V1"), public_key}));
  const AccountAddress address = account_address(pk);
  EXPECT_EQ(to_hex(address), expected);
  const std::string display = address_display(address);
  EXPECT_EQ(display.size(), 24u);
  EXPECT_EQ(display, "vskr_m3_" + expected.substr(0, 16));
}

TEST(AccountAddress, KeySeedIsB3sumOfTagAndWalletSeed) {
  const Bytes seed = filled(32, 0xf0, 11);
  const auto key_seed = account_key_seed(std::span<const std::uint8_t, 32>(seed.data(), 32));
  EXPECT_EQ(to_hex(key_seed.span()), b3sum_hex(concat({bytes_of("VSKR_ACCOUNT_KEYPAIR_V1"), seed})));
}

bool all_zero(const void* p, std::size_t n) {
  const auto* bytes = static_cast<const std::uint8_t*>(p);
  return std::all_of(bytes, bytes + n, [](std::uint8_t b) { return b == 0; });
}

TEST(ShieldedNoteWiping, DestructionAndMoveZeroEveryMember) {
  alignas(ShieldedNote) unsigned char storage[sizeof(ShieldedNote)];
  auto* note = new (storage) ShieldedNote(address_from(filled(32, 1)), 77, array32(filled(32, 2)), 9);
  ShieldedNote moved(std::move(*note));
  EXPECT_TRUE(all_zero(storage, sizeof storage)) << "a moved-from note keeps its bytes";
  EXPECT_EQ(moved.value, 77u);
  EXPECT_EQ(moved.reserved, 9u);
  EXPECT_EQ(moved.blinding[0], 2);

  *note = std::move(moved);
  EXPECT_TRUE(all_zero(&moved, sizeof moved));
  EXPECT_FALSE(all_zero(storage, sizeof storage));
  note->~ShieldedNote();
  EXPECT_TRUE(all_zero(storage, sizeof storage)) << "a destroyed note keeps its bytes";
}

}  // namespace
}  // namespace stravine::engine
