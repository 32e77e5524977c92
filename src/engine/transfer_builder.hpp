#pragma once
// The "/create-transfer" operation and its core: one input note spent to one output
// note for the recipient, proven by a nullifier, a commitment and a MAYO-3 signature
// over the transaction digest.
#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "crypto/mayo3.hpp"
#include "crypto/secure_random.hpp"
#include "engine/account_keys.hpp"
#include "engine/note_hashes.hpp"
#include "engine/request_records.hpp"

namespace stravine::engine {

struct MerklePath {
  MerkleSiblings siblings{};
  std::uint64_t leaf_index = 0;
};

// Its notes and spending secret wipe themselves when it is released.
struct ShieldedTransaction {
  crypto::mayo3::PublicKey sender_public_key{};
  crypto::mayo3::Signature signature{};
  TransferPublicInputs public_inputs;
  ShieldedNote input_note;
  Secret32 spending_secret;
  MerklePath merkle_path;
  ShieldedNote output_note;
};

// Checks the balance and ownership, computes the nullifier, output commitment and
// digest, and signs. Consumes both notes: they are wiped on every failure.
[[nodiscard]] std::expected<ShieldedTransaction, std::string> build_shielded_transfer(
    const AccountKeypair& signer, std::span<const std::uint8_t, 32> spending_secret, ShieldedNote input_note,
    const MerklePath& merkle_path, const codec::Bytes32& anchor, ShieldedNote output_note, std::uint64_t fee,
    crypto::RandomSource& rng);

// Reads the request, builds the notes and the transaction, and writes the reply with its
// ready tx_submit_request; or returns the error text. Every secret is wiped on return.
[[nodiscard]] std::expected<std::string, std::string> create_transfer(
    std::span<const std::uint8_t> body, crypto::RandomSource& rng = crypto::secure_random());

}  // namespace stravine::engine
