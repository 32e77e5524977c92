#include "devnet/submit_request.hpp"

#include <algorithm>

#include "devnet/json_input.hpp"
#include "engine/account_keys.hpp"

namespace stravine::devnet {
namespace {

std::expected<void, std::string> read_hex(const nlohmann::json& body, const char* name, std::span<std::uint8_t> out) {
  auto text = string_member(body, name);
  if (!text) return std::unexpected(text.error());
  return decode_hex_exact(*text, name, out);
}

// The first 32 entries become siblings 0 to 31; later entries are not read, as in the wallet's engine.
std::expected<void, std::string> read_siblings(const nlohmann::json& body, MerkleSiblings& siblings) {
  const auto it = body.find("merkle_siblings_hex");
  if (it == body.end()) return std::unexpected("Missing field: merkle_siblings_hex");
  if (!it->is_array()) return std::unexpected("Field merkle_siblings_hex must be an array of strings");
  siblings = {};
  const std::size_t count = std::min<std::size_t>(it->size(), kTreeDepth);
  for (std::size_t i = 0; i < count; ++i) {
    const auto& entry = (*it)[i];
    const std::string name = "merkle_siblings_hex[" + std::to_string(i) + "]";
    if (!entry.is_string()) return std::unexpected("Field " + name + " must be a string");
    if (auto r = decode_hex_exact(entry.get_ref<const std::string&>(), name, siblings[i]); !r) return r;
  }
  return {};
}

}  // namespace

std::expected<SubmitRequest, std::string> parse_submit_request(std::string_view text) {
  auto body = parse_json_object(text);
  if (!body) return std::unexpected(body.error());
  SubmitRequest request;
  for (auto [name, out] : {std::pair<const char*, std::span<std::uint8_t>>{"sender_public_key_hex", request.sender_public_key},
                           {"signature_hex", request.signature},
                           {"public_inputs_hex", request.public_inputs},
                           {"input_blinding_hex", request.input_blinding.span()},
                           {"spending_secret_hex", request.spending_secret.span()},
                           {"output_owner", request.output_owner},
                           {"output_blinding_hex", request.output_blinding.span()}}) {
    if (auto r = read_hex(*body, name, out); !r) return std::unexpected(r.error());
  }
  for (auto [name, out] : {std::pair<const char*, std::uint64_t*>{"input_value", &request.input_value},
                           {"output_value", &request.output_value},
                           {"merkle_leaf_index", &request.merkle_leaf_index}}) {
    auto value = unsigned_member(*body, name);
    if (!value) return std::unexpected(value.error());
    *out = *value;
  }
  if (auto r = read_siblings(*body, request.siblings); !r) return std::unexpected(r.error());
  return request;
}

std::expected<CheckedTransfer, std::string> check_submit_request(const SubmitRequest& request) {
  auto inputs = engine::TransferPublicInputs::decode(request.public_inputs);
  if (!inputs) return std::unexpected("Invalid public_inputs_hex: " + inputs.error());
  if (inputs->reserved != 0) return std::unexpected("Public inputs reserved word must be 0");

  // The input note as the wallet's engine builds it: owned by the signer's account address.
  const engine::ShieldedNote input_note(engine::account_address(request.sender_public_key), request.input_value,
                                        request.input_blinding.span());
  if (engine::note_nullifier(input_note, request.spending_secret.span()) != inputs->nullifier) {
    return std::unexpected("Nullifier does not match the input note and spending secret");
  }
  const engine::ShieldedNote output_note(request.output_owner, request.output_value, request.output_blinding.span());
  if (engine::note_commitment(output_note) != inputs->output_commitment) {
    return std::unexpected("Output commitment does not match the output note");
  }
  if (request.output_value > UINT64_MAX - inputs->fee) return std::unexpected("Output value plus fee overflows");
  if (request.input_value < request.output_value + inputs->fee) {
    return std::unexpected("Input value does not cover output value plus fee");
  }
  const Hash32 digest = engine::transaction_digest(*inputs);
  if (!crypto::mayo3::verify(request.sender_public_key, digest, request.signature)) {
    return std::unexpected("Signature does not verify under sender_public_key_hex");
  }
  return CheckedTransfer{digest,
                         inputs->anchor,
                         inputs->nullifier,
                         inputs->output_commitment,
                         request.output_owner,
                         request.output_value,
                         request.input_value,
                         request.merkle_leaf_index,
                         request.siblings};
}

}  // namespace stravine::devnet
