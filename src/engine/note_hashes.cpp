#include "engine/note_hashes.hpp"

#include <algorithm>

#include "crypto/blake3_hash.hpp"
#include "crypto/secret_bytes.hpp"

namespace stravine::engine {
namespace {

void put_u64_le(std::uint8_t* out, std::uint64_t value) noexcept {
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
  other.wipe();
}

ShieldedNote& ShieldedNote::operator=(ShieldedNote&& other) noexcept {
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
  std::array<std::uint8_t, kEncodedBytes> out{};
  std::copy(anchor.begin(), anchor.end(), out.begin());
  std::copy(nullifier.begin(), nullifier.end(), out.begin() + 32);
  std::copy(output_commitment.begin(), output_commitment.end(), out.begin() + 64);
  put_u64_le(out.data() + 96, fee);
  put_u64_le(out.data() + 104, reserved);
  return out;
}

std::expected<TransferPublicInputs, std::string> TransferPublicInputs::decode(std::span<const std::uint8_t> bytes) {
  if (bytes.size() != kEncodedBytes) return std::unexpected(std::string("Public inputs must be exactly 112 bytes"));
  TransferPublicInputs inputs;
  std::copy_n(bytes.begin(), 32, inputs.anchor.begin());
  std::copy_n(bytes.begin() + 32, 32, inputs.nullifier.begin());
  std::copy_n(bytes.begin() + 64, 32, inputs.output_commitment.begin());
  inputs.fee = get_u64_le(bytes.data() + 96);
  inputs.reserved = get_u64_le(bytes.data() + 104);
  return inputs;
}

Hash32 note_commitment(const ShieldedNote& note) {
  std::uint8_t value[8], reserved[8];
  put_u64_le(value, note.value);
  put_u64_le(reserved, note.reserved);
  const Hash32 out =
      crypto::blake3_tagged("VSKR_NOTE_COMMITMENT_V1", {note.owner, value, note.blinding, reserved});
  crypto::secure_wipe(value, sizeof value);
  return out;
}

Hash32 note_nullifier(const ShieldedNote& note, std::span<const std::uint8_t, 32> spending_secret) {
  const Hash32 commitment = note_commitment(note);
  return crypto::blake3_tagged("VSKR_NOTE_NULLIFIER_V1", {spending_secret, commitment});
}

Hash32 transaction_digest(const TransferPublicInputs& inputs) {
  const auto encoded = inputs.encode();
  return crypto::blake3_tagged("VSKR_STRAVINE_TX_V1", {encoded});
}

}  // namespace stravine::engine
