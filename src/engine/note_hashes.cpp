/*
 * Hashes shielded notes and transfers with tagged BLAKE3 and fixes the byte layout that goes into
 * those hashes. A note is hashed into a commitment, the commitment and the spending secret into a
 * nullifier, and the encoded public inputs into a transaction digest. transfer_hashes produces all
 * of these for one transfer, batching the hashes that do not depend on each other. Notes are wiped
 * when moved from, so that their contents do not linger in the old object.
 */
#include "engine/note_hashes.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "crypto/blake3_hash.hpp"
#include "crypto/secret_bytes.hpp"

namespace stravine::engine {
namespace {

void put_u64_le(std::uint8_t* out, std::uint64_t value) noexcept {
  // Shifting makes the layout independent of the host's byte order: 0x0102 is stored as 02 01
  // followed by six zero bytes.
  for (std::size_t i = 0; i < 8; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint64_t get_u64_le(const std::uint8_t* in) noexcept {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < 8; ++i) value |= std::uint64_t{in[i]} << (8 * i);
  return value;
}

}  // namespace

ShieldedNote::ShieldedNote(const AccountAddress& owner_address, std::uint64_t note_value,
                           std::span<const std::uint8_t, 32> note_blinding, std::uint64_t reserved_word) noexcept
    : owner(owner_address), value(note_value), reserved(reserved_word) {
  std::copy(note_blinding.begin(), note_blinding.end(), blinding.begin());
}

ShieldedNote::ShieldedNote(ShieldedNote&& other) noexcept
    : owner(other.owner), value(other.value), blinding(other.blinding), reserved(other.reserved) {
  // The members are plain values, so the move is really a copy; wiping the source leaves one
  // holder of the note.
  other.wipe();
}

ShieldedNote& ShieldedNote::operator=(ShieldedNote&& other) noexcept {
  // Without this test a self-move would wipe the note it is meant to keep.
  if (this != &other) {
    owner = other.owner;
    value = other.value;
    blinding = other.blinding;
    reserved = other.reserved;
    other.wipe();
  }
  return *this;
}

void ShieldedNote::wipe() noexcept {
  crypto::secure_wipe(owner.data(), owner.size());
  crypto::secure_wipe(&value, sizeof value);
  crypto::secure_wipe(blinding.data(), blinding.size());
  crypto::secure_wipe(&reserved, sizeof reserved);
}

std::array<std::uint8_t, TransferPublicInputs::kEncodedBytes> TransferPublicInputs::encode() const noexcept {
  // Fixed layout: three 32-byte fields at 0, 32 and 64, then two little-endian words at 96 and
  // 104, 112 bytes in all. decode reads the same offsets, and the transaction digest covers these
  // bytes, so a change here changes the digests too.
  std::array<std::uint8_t, kEncodedBytes> out{};
  std::copy(anchor.begin(), anchor.end(), out.begin());
  std::copy(nullifier.begin(), nullifier.end(), out.begin() + 32);
  std::copy(output_commitment.begin(), output_commitment.end(), out.begin() + 64);
  put_u64_le(out.data() + 96, fee);
  put_u64_le(out.data() + 104, reserved);
  return out;
}

std::expected<TransferPublicInputs, std::string> TransferPublicInputs::decode(std::span<const std::uint8_t> bytes) {
  // The exact size is checked first because the copies below use fixed offsets without further
  // bounds checks.
  if (bytes.size() != kEncodedBytes) return std::unexpected(std::string("Public inputs must be exactly 112 bytes"));
  TransferPublicInputs inputs;
  std::copy_n(bytes.begin(), 32, inputs.anchor.begin());
  std::copy_n(bytes.begin() + 32, 32, inputs.nullifier.begin());
  std::copy_n(bytes.begin() + 64, 32, inputs.output_commitment.begin());
  inputs.fee = get_u64_le(bytes.data() + 96);
  inputs.reserved = get_u64_le(bytes.data() + 104);
  return inputs;
}

namespace {

// A separate tag for each purpose keeps equal input bytes from giving the same hash in two roles.
// Changing a tag changes each hash made with it.
constexpr std::string_view kCommitmentTag = "VSKR_NOTE_COMMITMENT_V1";
constexpr std::string_view kNullifierTag = "VSKR_NOTE_NULLIFIER_V1";
constexpr std::string_view kTransactionTag = "VSKR_STRAVINE_TX_V1";

// A note's commitment input after the tag: owner, value, blinding, reserved word.
struct CommitmentParts {
  std::uint8_t value[8], reserved[8];
  // These spans point into the note and into this object's own value and reserved arrays, so the
  // note must outlive it.
  std::array<std::span<const std::uint8_t>, 4> parts;
  explicit CommitmentParts(const ShieldedNote& note) {
    put_u64_le(value, note.value);
    put_u64_le(reserved, note.reserved);
    parts = {note.owner, value, note.blinding, reserved};
  }
  // The array holds a second copy of the note's amount, which wiping the note itself would not
  // reach.
  ~CommitmentParts() { crypto::secure_wipe(value, sizeof value); }
  // A copied object's spans would still point at the arrays of the original, so copying is ruled
  // out.
  CommitmentParts(const CommitmentParts&) = delete;
  CommitmentParts& operator=(const CommitmentParts&) = delete;
};

}  // namespace

Hash32 note_commitment(const ShieldedNote& note) {
  const CommitmentParts p(note);
  return crypto::blake3_tagged(kCommitmentTag, {p.parts[0], p.parts[1], p.parts[2], p.parts[3]});
}

Hash32 note_nullifier(const ShieldedNote& note, std::span<const std::uint8_t, 32> spending_secret) {
  // The nullifier is bound to the note through its commitment, so a change to the owner, value,
  // blinding or reserved word changes it as well.
  const Hash32 commitment = note_commitment(note);
  return crypto::blake3_tagged(kNullifierTag, {spending_secret, commitment});
}

Hash32 transaction_digest(const TransferPublicInputs& inputs) {
  const auto encoded = inputs.encode();
  return crypto::blake3_tagged(kTransactionTag, {encoded});
}

TransferHashes transfer_hashes(const ShieldedNote& input, std::span<const std::uint8_t, 32> spending_secret,
                               const ShieldedNote& output, const TransferPublicInputs& inputs) {
  const CommitmentParts input_parts(input), output_parts(output);
  const auto encoded = inputs.encode();
  // The batch call takes views, so this array and encoded are named locals that live until it
  // returns.
  const std::span<const std::uint8_t> transaction_parts[] = {encoded};
  TransferHashes out;
  Hash32 first[3];
  // These three messages are independent and can be hashed together. Tags and part order must stay
  // the same as in note_commitment and transaction_digest, or the two routes would disagree.
  // Results land in first in the order of the messages.
  crypto::blake3_tagged_side_by_side(std::array{crypto::TaggedMessage{kCommitmentTag, input_parts.parts},
                                                crypto::TaggedMessage{kCommitmentTag, output_parts.parts},
                                                crypto::TaggedMessage{kTransactionTag, transaction_parts}},
                                     first);
  out.input_commitment = first[0];
  out.output_commitment = first[1];
  // This digest covers inputs as passed in, not the commitments computed from the notes here.
  out.digest = first[2];
  // This hash takes the input commitment as a part, so it has to wait for the batch.
  out.input_nullifier = crypto::blake3_tagged(kNullifierTag, {spending_secret, out.input_commitment});
  return out;
}

}  // namespace stravine::engine
