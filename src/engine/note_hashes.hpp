#pragma once
// Note commitments, nullifiers and the transaction digest: the byte layouts the chain
// identifies notes and transfers by. Every integer is hashed as 8 bytes little-endian.
#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "codec/bytes32.hpp"
#include "engine/account_keys.hpp"
#include "engine/note_tree.hpp"

namespace stravine::engine {

// One note. Its blinding (with owner and value) opens its commitment, so the whole
// record is secret: all four members are zeroed on destruction and when moved from.
struct ShieldedNote {
  AccountAddress owner{};
  std::uint64_t value = 0;
  codec::Bytes32 blinding{};
  std::uint64_t reserved = 0;  // 0 in every note the engine builds, but committed to

  ShieldedNote() noexcept = default;
  ShieldedNote(const AccountAddress& owner_address, std::uint64_t note_value,
               std::span<const std::uint8_t, 32> note_blinding, std::uint64_t reserved_word = 0) noexcept;
  ShieldedNote(const ShieldedNote&) = delete;
  ShieldedNote& operator=(const ShieldedNote&) = delete;
  ShieldedNote(ShieldedNote&& other) noexcept;
  ShieldedNote& operator=(ShieldedNote&& other) noexcept;
  ~ShieldedNote() { wipe(); }

  void wipe() noexcept;
};

// The 112-byte public inputs: anchor | nullifier | output commitment | fee (u64 LE) | reserved (u64 LE).
struct TransferPublicInputs {
  static constexpr std::size_t kEncodedBytes = 112;

  Hash32 anchor{};
  Hash32 nullifier{};
  Hash32 output_commitment{};
  std::uint64_t fee = 0;
  std::uint64_t reserved = 0;

  std::array<std::uint8_t, kEncodedBytes> encode() const noexcept;
  // Fails only on a length other than 112 bytes.
  static std::expected<TransferPublicInputs, std::string> decode(std::span<const std::uint8_t> bytes);

  friend bool operator==(const TransferPublicInputs&, const TransferPublicInputs&) = default;
};

// BLAKE3("VSKR_NOTE_COMMITMENT_V1" || owner || value LE || blinding || reserved LE).
Hash32 note_commitment(const ShieldedNote& note);

// BLAKE3("VSKR_NOTE_NULLIFIER_V1" || spending secret || note_commitment(note)).
Hash32 note_nullifier(const ShieldedNote& note, std::span<const std::uint8_t, 32> spending_secret);

// BLAKE3("VSKR_STRAVINE_TX_V1" || the 112 encoded bytes): the transaction hash and the signed message.
Hash32 transaction_digest(const TransferPublicInputs& inputs);

// The hashes a check of a transfer compares, as the three functions above compute them:
// the two commitments and the digest, then the nullifier from the input commitment.
struct TransferHashes {
  Hash32 input_commitment, input_nullifier, output_commitment, digest;
};
TransferHashes transfer_hashes(const ShieldedNote& input, std::span<const std::uint8_t, 32> spending_secret,
                               const ShieldedNote& output, const TransferPublicInputs& inputs);

}  // namespace stravine::engine
