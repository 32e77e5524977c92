#include "devnet/submit_request.hpp"

#include <algorithm>
#include <array>
#include <optional>

#include "codec/hex.hpp"
#include "devnet/json_input.hpp"
#include "engine/account_keys.hpp"

namespace stravine::devnet {
namespace {

// Every submitted transfer is read, so its members are picked out in one pass over the
// object rather than looked up one by one.
enum Member : std::size_t {
  sender_public_key_hex,
  signature_hex,
  public_inputs_hex,
  input_blinding_hex,
  spending_secret_hex,
  output_owner,
  output_blinding_hex,
  input_value,
  output_value,
  merkle_leaf_index,
  merkle_siblings_hex,
  kMemberCount
};
constexpr std::array<std::string_view, kMemberCount> kMemberNames = {
    "sender_public_key_hex", "signature_hex",     "public_inputs_hex",   "input_blinding_hex",
    "spending_secret_hex",   "output_owner",      "output_blinding_hex", "input_value",
    "output_value",          "merkle_leaf_index", "merkle_siblings_hex"};

using Members = std::array<std::optional<simdjson::dom::element>, kMemberCount>;

std::expected<Members, std::string> read_members(std::string_view body, std::size_t spare) {
  auto object = parse_json_object(body, spare);
  if (!object) return std::unexpected(object.error());
  Members members;
  for (const auto field : object->raw()) {
    const auto known = std::find(kMemberNames.begin(), kMemberNames.end(), field.key);
    if (known != kMemberNames.end()) members[static_cast<std::size_t>(known - kMemberNames.begin())] = field.value;
  }
  return members;
}

std::expected<simdjson::dom::element, std::string> member(const Members& members, Member which) {
  if (!members[which]) return std::unexpected("Missing field: " + std::string(kMemberNames[which]));
  return *members[which];
}

std::expected<void, std::string> read_hex(const Members& members, Member which, std::span<std::uint8_t> out) {
  auto value = member(members, which);
  if (!value) return std::unexpected(value.error());
  std::string_view text;
  if (value->get_string().get(text)) {
    return std::unexpected("Field " + std::string(kMemberNames[which]) + " must be a string");
  }
  if (auto r = codec::hex_decode_exact(text, out); !r) {
    return std::unexpected("Invalid " + std::string(kMemberNames[which]) + ": " + r.error());
  }
  return {};
}

std::expected<std::uint64_t, std::string> read_unsigned(const Members& members, Member which) {
  auto value = member(members, which);
  if (!value) return std::unexpected(value.error());
  std::uint64_t number = 0;
  if (value->get_uint64().get(number)) {
    return std::unexpected("Field " + std::string(kMemberNames[which]) + " must be an unsigned 64-bit integer");
  }
  return number;
}

// The first 32 entries become siblings 0 to 31; later entries are not read, as in the wallet's engine.
std::expected<void, std::string> read_siblings(const Members& members, MerkleSiblings& siblings) {
  auto value = member(members, merkle_siblings_hex);
  if (!value) return std::unexpected(value.error());
  simdjson::dom::array entries;
  if (value->get_array().get(entries)) return std::unexpected("Field merkle_siblings_hex must be an array of strings");
  siblings = {};
  std::size_t i = 0;
  for (const auto entry : entries) {
    if (i == kMerkleDepth) break;
    const auto name = [i] { return "merkle_siblings_hex[" + std::to_string(i) + "]"; };
    std::string_view text;
    if (entry.get_string().get(text)) return std::unexpected("Field " + name() + " must be a string");
    if (auto r = codec::hex_decode_exact(text, siblings[i]); !r)
      return std::unexpected("Invalid " + name() + ": " + r.error());
    ++i;
  }
  return {};
}

// The senders this thread has read lately. A wallet sends from the same account again
// and again, and after the signature check the two largest costs of a submit are the
// sender's key: decoding its 5,972 hexadecimal digits and BLAKE3 over its 2,986 bytes for
// the account address (together over half of the rest). So the key is kept with the text
// it was decoded from and its address, and a request whose key text matches one of them
// exactly takes both from there.
struct KnownSender {
  std::string key_hex;  // as the request spelled it; empty while the slot is unused
  crypto::mayo3::PublicKey key{};
  engine::AccountAddress address{};
  bool has_address = false;
};
struct KnownSenders {
  std::array<KnownSender, 4> slots;
  std::size_t next = 0;  // the slot the next new sender takes
};
thread_local KnownSenders known_senders;

std::expected<void, std::string> read_sender_key(const Members& members, crypto::mayo3::PublicKey& key) {
  auto value = member(members, sender_public_key_hex);
  if (!value) return std::unexpected(value.error());
  std::string_view text;
  if (value->get_string().get(text)) return std::unexpected("Field sender_public_key_hex must be a string");
  for (const KnownSender& known : known_senders.slots) {
    if (!known.key_hex.empty() && known.key_hex == text) {
      key = known.key;
      return {};
    }
  }
  if (auto r = codec::hex_decode_exact(text, key); !r) {
    return std::unexpected("Invalid sender_public_key_hex: " + r.error());
  }
  KnownSender& slot = known_senders.slots[known_senders.next];
  known_senders.next = (known_senders.next + 1) % known_senders.slots.size();
  slot.key_hex.assign(text);
  slot.key = key;
  slot.has_address = false;
  return {};
}

engine::AccountAddress sender_address(const crypto::mayo3::PublicKey& key) {
  for (KnownSender& known : known_senders.slots) {
    if (known.key_hex.empty() || known.key != key) continue;
    if (!known.has_address) {
      known.address = engine::account_address(key);
      known.has_address = true;
    }
    return known.address;
  }
  return engine::account_address(key);  // a request this thread did not read
}

std::expected<void, std::string> read_request(std::string_view text, std::size_t spare, SubmitRequest& request) {
  auto members = read_members(text, spare);
  if (!members) return std::unexpected(members.error());
  if (auto r = read_sender_key(*members, request.sender_public_key); !r) return std::unexpected(r.error());
  for (auto [which, out] : {std::pair<Member, std::span<std::uint8_t>>{signature_hex, request.signature},
                            {public_inputs_hex, request.public_inputs},
                            {input_blinding_hex, request.input_blinding.span()},
                            {spending_secret_hex, request.spending_secret.span()},
                            {output_owner, request.output_owner},
                            {output_blinding_hex, request.output_blinding.span()}}) {
    if (auto r = read_hex(*members, which, out); !r) return std::unexpected(r.error());
  }
  for (auto [which, out] : {std::pair<Member, std::uint64_t*>{input_value, &request.input_value},
                            {output_value, &request.output_value},
                            {merkle_leaf_index, &request.merkle_leaf_index}}) {
    auto value = read_unsigned(*members, which);
    if (!value) return std::unexpected(value.error());
    *out = *value;
  }
  return read_siblings(*members, request.siblings);
}

}  // namespace

std::expected<SubmitRequest, std::string> parse_submit_request(std::string_view text, std::size_t spare) {
  // Filled where the caller receives it (one return of one object): the request is some
  // 5 KB, which a return of a local would copy.
  std::expected<SubmitRequest, std::string> result(std::in_place);
  if (auto r = read_request(text, spare, *result); !r) result = std::unexpected(std::move(r.error()));
  return result;
}

std::expected<CheckedTransfer, std::string> check_submit_request(const SubmitRequest& request) {
  auto inputs = engine::TransferPublicInputs::decode(request.public_inputs);
  if (!inputs) return std::unexpected("Invalid public_inputs_hex: " + inputs.error());
  if (inputs->reserved != 0) return std::unexpected("Public inputs reserved word must be 0");

  // The input note as the wallet's engine builds it: owned by the signer's account address.
  const engine::ShieldedNote input_note(sender_address(request.sender_public_key), request.input_value,
                                        request.input_blinding.span());
  const engine::ShieldedNote output_note(request.output_owner, request.output_value, request.output_blinding.span());
  const engine::TransferHashes hashes =
      engine::transfer_hashes(input_note, request.spending_secret.span(), output_note, *inputs);
  if (hashes.input_nullifier != inputs->nullifier) {
    return std::unexpected("Nullifier does not match the input note and spending secret");
  }
  if (hashes.output_commitment != inputs->output_commitment) {
    return std::unexpected("Output commitment does not match the output note");
  }
  if (request.output_value > UINT64_MAX - inputs->fee) return std::unexpected("Output value plus fee overflows");
  if (request.input_value < request.output_value + inputs->fee) {
    return std::unexpected("Input value does not cover output value plus fee");
  }
  const Hash32& digest = hashes.digest;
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
