#include "engine/transfer_builder.hpp"

#include <limits>

#include "codec/hex.hpp"
#include "codec/json_writer.hpp"
#include "engine/engine_failure.hpp"

namespace stravine::engine {

std::expected<ShieldedTransaction, std::string> build_shielded_transfer(
    const AccountKeypair& signer, std::span<const std::uint8_t, 32> spending_secret, ShieldedNote input_note,
    const MerklePath& merkle_path, const codec::Bytes32& anchor, ShieldedNote output_note, std::uint64_t fee,
    crypto::RandomSource& rng) {
  // The notes are parameters held by value: whatever is returned, they are wiped here.
  if (fee > std::numeric_limits<std::uint64_t>::max() - output_note.value) {
    return std::unexpected(std::string("Overflow in balance check"));
  }
  if (input_note.value < output_note.value + fee) {
    return std::unexpected(std::string("Input note value insufficient to cover output plus fee"));
  }
  if (account_address(signer.public_key) != input_note.owner) {
    return std::unexpected(std::string("Signer does not own the input note"));
  }

  TransferPublicInputs inputs;
  inputs.anchor = anchor;
  inputs.nullifier = note_nullifier(input_note, spending_secret);
  inputs.output_commitment = note_commitment(output_note);
  inputs.fee = fee;
  inputs.reserved = 0;
  const Hash32 digest = transaction_digest(inputs);

  auto signature = signer.signing_key.sign(digest, rng);
  if (!signature) return std::unexpected(std::string("Failed to sign Stravine transaction"));

  return ShieldedTransaction{
      .sender_public_key = signer.public_key,
      .signature = *signature,
      .public_inputs = inputs,
      .input_note = std::move(input_note),
      .spending_secret = Secret32(spending_secret),
      .merkle_path = merkle_path,
      .output_note = std::move(output_note),
  };
}

namespace {

std::string write_reply(const CreateTransferParams& params, const ShieldedTransaction& tx) {
  const auto public_inputs = tx.public_inputs.encode();
  const Hash32 digest = transaction_digest(tx.public_inputs);

  // Sized up front so the buffer never moves: no partial copy of the secrets it holds
  // is left behind in freed memory.
  std::size_t size = 1024 + 2 * (tx.sender_public_key.size() + tx.signature.size() + public_inputs.size()) +
                     6 * (params.input_blinding_hex.size() + params.spending_secret_hex.size());
  for (const auto& sibling : params.merkle_siblings_hex) size += 6 * sibling.size() + 3;
  std::string reply;
  reply.reserve(size);

  codec::JsonWriter json(reply);
  json.begin_object()
      .key("nullifier")
      .hex(tx.public_inputs.nullifier)
      .key("output_commitment")
      .hex(tx.public_inputs.output_commitment)
      .key("status")
      .string("success")
      .key("tx_hash")
      .hex(digest)
      .key("tx_submit_request")
      .begin_object()
      .key("input_blinding_hex")
      .string(params.input_blinding_hex.view())
      .key("input_value")
      .u64(params.input_value)
      .key("merkle_leaf_index")
      .u64(params.merkle_leaf_index)
      .key("merkle_siblings_hex")
      .begin_array();
  for (const auto& sibling : params.merkle_siblings_hex) json.string(sibling.view());
  json.end_array()
      .key("output_blinding_hex")
      .hex(tx.output_note.blinding)
      .key("output_owner")
      .hex(tx.output_note.owner)
      .key("output_value")
      .u64(tx.output_note.value)
      .key("public_inputs_hex")
      .hex(public_inputs)
      .key("sender_public_key_hex")
      .hex(tx.sender_public_key)
      .key("signature_hex")
      .hex(tx.signature)
      .key("spending_secret_hex")
      .string(params.spending_secret_hex.view())
      .end_object()
      .end_object();
  return reply;
}

std::expected<std::string, std::string> transfer_request(std::span<const std::uint8_t> body,
                                                         crypto::RandomSource& rng) {
  const auto params = read_create_transfer_params(body);
  if (!params) return std::unexpected(params.error());

  // Every field is decoded before the key pair is derived. Derivation cannot fail, so
  // this yields the same first error as deriving first, without spending a key
  // generation on a request that is refused anyway.
  const auto seed = decode_seed(params->seed_hex.view());
  if (!seed) return std::unexpected(seed.error());
  // Both hex checks come before both length checks.
  if (auto error = codec::hex_error(params->input_blinding_hex.view()))
    return std::unexpected("Invalid in blinding: " + *error);
  if (auto error = codec::hex_error(params->spending_secret_hex.view()))
    return std::unexpected("Invalid in secret: " + *error);
  const auto input_blinding = decode_input_blinding(params->input_blinding_hex.view());
  if (!input_blinding) return std::unexpected(input_blinding.error());
  const auto spending_secret = decode_spending_secret(params->spending_secret_hex.view());
  if (!spending_secret) return std::unexpected(spending_secret.error());
  const auto recipient = decode_recipient(params->recipient_address.view());
  if (!recipient) return std::unexpected(recipient.error());
  const auto anchor = decode_anchor(params->anchor_hex.view());
  if (!anchor) return std::unexpected(anchor.error());
  auto siblings = decode_siblings(params->merkle_siblings_hex);
  if (!siblings) return std::unexpected(siblings.error());

  const auto signer = derive_account_keypair(seed->span());

  ShieldedNote input_note(account_address(signer.public_key), params->input_value, input_blinding->span());
  Secret32 output_blinding;
  rng.fill(output_blinding.span());
  ShieldedNote output_note(*recipient, params->amount, output_blinding.span());

  const MerklePath path{.siblings = *siblings, .leaf_index = params->merkle_leaf_index};
  const auto tx = build_shielded_transfer(signer, spending_secret->span(), std::move(input_note), path, *anchor,
                                          std::move(output_note), params->fee, rng);
  if (!tx) return std::unexpected("Transaction creation error: " + tx.error());
  return write_reply(*params, *tx);
}

}  // namespace

std::expected<std::string, std::string> create_transfer(std::span<const std::uint8_t> body, crypto::RandomSource& rng) {
  return reply_or_engine_failure([&] { return transfer_request(body, rng); });
}

}  // namespace stravine::engine
