#include "transfer_fixture.hpp"

#include <stdexcept>

#include "codec/hex.hpp"
#include "crypto/secure_random.hpp"
#include "engine/account_keys.hpp"
#include "engine/note_hashes.hpp"
#include "engine/transfer_builder.hpp"

namespace stravine::devnet::testing {
namespace {

class FixedRandom : public crypto::RandomSource {
public:
  explicit FixedRandom(std::uint8_t byte) : byte_(byte) {}
  void fill(std::span<std::uint8_t> out) override { std::fill(out.begin(), out.end(), byte_); }

private:
  std::uint8_t byte_;
};

template <std::size_t N>
std::array<std::uint8_t, N> decode(std::string_view text) {
  std::array<std::uint8_t, N> out{};
  if (text.size() != 2 * N || codec::hex_error(text)) throw std::invalid_argument("bad hex in test data");
  codec::hex_decode_into(text, out);
  return out;
}

}  // namespace

std::string hex(std::span<const std::uint8_t> bytes) { return codec::hex_encode(bytes); }
Hash32 hash_from_hex(std::string_view text) { return decode<32>(text); }
Hash32 filled(std::uint8_t byte) {
  Hash32 h;
  h.fill(byte);
  return h;
}
std::string page_address(const Hash32& owner) { return "VSKR_" + hex(owner); }

nlohmann::json create_transfer_with_engine(const EngineTransfer& t) {
  const nlohmann::json params{{"seed_hex", kSeedHex},
                              {"input_value", t.input_value},
                              {"input_blinding_hex", kInputBlindingHex},
                              {"spending_secret_hex", kSpendingSecretHex},
                              {"recipient_address", t.recipient},
                              {"amount", t.amount},
                              {"fee", t.fee},
                              {"anchor_hex", t.anchor_hex},
                              {"merkle_leaf_index", t.leaf_index},
                              {"merkle_siblings_hex", t.siblings_hex}};
  const std::string body = params.dump();
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(body.data()), body.size());
  FixedRandom fixed(t.random_byte.value_or(0));
  auto reply = t.random_byte ? engine::create_transfer(bytes, fixed) : engine::create_transfer(bytes);
  if (!reply) throw std::runtime_error("the engine refused the transfer: " + reply.error());
  return nlohmann::json::parse(*reply);
}

nlohmann::json craft_submit_request(const CraftedTransfer& t) {
  const auto seed = decode<32>(kSeedHex);
  const auto keys = engine::derive_account_keypair(seed);
  const auto input_blinding = decode<32>(kInputBlindingHex);
  const auto spending_secret = decode<32>(kSpendingSecretHex);
  const engine::ShieldedNote input(engine::account_address(keys.public_key), t.input_value, input_blinding);
  const engine::ShieldedNote output(t.output_owner, t.output_value, t.output_blinding);
  engine::TransferPublicInputs inputs;
  inputs.anchor = t.anchor;
  inputs.nullifier = engine::note_nullifier(input, spending_secret);
  inputs.output_commitment = engine::note_commitment(output);
  inputs.fee = t.fee;
  inputs.reserved = t.reserved;
  const auto digest = engine::transaction_digest(inputs);
  auto signature = keys.signing_key.sign(digest, crypto::secure_random());
  if (!signature) throw std::runtime_error(signature.error());
  nlohmann::json siblings = nlohmann::json::array();
  for (const Hash32& sibling : t.siblings) siblings.push_back(hex(sibling));
  return {{"input_blinding_hex", kInputBlindingHex},
          {"input_value", t.input_value},
          {"merkle_leaf_index", t.leaf_index},
          {"merkle_siblings_hex", siblings},
          {"output_blinding_hex", hex(t.output_blinding)},
          {"output_owner", hex(t.output_owner)},
          {"output_value", t.output_value},
          {"public_inputs_hex", hex(inputs.encode())},
          {"sender_public_key_hex", hex(keys.public_key)},
          {"signature_hex", hex(*signature)},
          {"spending_secret_hex", kSpendingSecretHex}};
}

}  // namespace stravine::devnet::testing
