#include "engine/request_records.hpp"

#include <optional>

#include "codec/hex.hpp"
#include "engine/account_keys.hpp"
#include "engine/json_record_reader.hpp"

namespace stravine::engine {
namespace {

constexpr FieldSpec kSignRequestFields[] = {
    {"seed_hex", FieldType::text},
    {"digest_hex", FieldType::text},
};

constexpr FieldSpec kCreateTransferFields[] = {
    {"seed_hex", FieldType::text},
    {"input_value", FieldType::u64},
    {"input_blinding_hex", FieldType::text},
    {"spending_secret_hex", FieldType::text},
    {"recipient_address", FieldType::text},
    {"amount", FieldType::u64},
    {"fee", FieldType::u64},
    {"anchor_hex", FieldType::text},
    {"merkle_leaf_index", FieldType::u64},
    {"merkle_siblings_hex", FieldType::text_array},
};

template <class T>
T take(FieldValue& value) {
  return std::move(std::get<T>(value));
}

// Hex first (its message after the prefix), then the length rule.
std::optional<std::string> decode_32(std::string_view text, std::string_view hex_prefix, std::string_view length_text,
                                     std::span<std::uint8_t, 32> out) {
  if (auto error = codec::hex_error(text)) return std::string(hex_prefix) + *error;
  if (text.size() != 64) return std::string(length_text);
  codec::hex_decode_into(text, out);
  return std::nullopt;
}

std::expected<Secret32, std::string> decode_secret(std::string_view text, std::string_view hex_prefix,
                                                   std::string_view length_text) {
  Secret32 value;
  if (auto error = decode_32(text, hex_prefix, length_text, value.span())) return std::unexpected(std::move(*error));
  return value;
}

std::expected<codec::Bytes32, std::string> decode_public(std::string_view text, std::string_view hex_prefix,
                                                         std::string_view length_text) {
  codec::Bytes32 value{};
  if (auto error = decode_32(text, hex_prefix, length_text, value)) return std::unexpected(std::move(*error));
  return value;
}

}  // namespace

std::expected<SignRequest, std::string> read_sign_request(std::span<const std::uint8_t> body) {
  auto values = read_json_record(body, "SignRequest", kSignRequestFields);
  if (!values) return std::unexpected("Invalid JSON: " + values.error());
  auto& v = *values;
  return SignRequest{.seed_hex = take<SecretText>(v[0]), .digest_hex = take<SecretText>(v[1])};
}

std::expected<CreateTransferParams, std::string> read_create_transfer_params(std::span<const std::uint8_t> body) {
  auto values = read_json_record(body, "CreateTransferParams", kCreateTransferFields);
  if (!values) return std::unexpected("Invalid JSON: " + values.error());
  auto& v = *values;
  return CreateTransferParams{
      .seed_hex = take<SecretText>(v[0]),
      .input_value = take<std::uint64_t>(v[1]),
      .input_blinding_hex = take<SecretText>(v[2]),
      .spending_secret_hex = take<SecretText>(v[3]),
      .recipient_address = take<SecretText>(v[4]),
      .amount = take<std::uint64_t>(v[5]),
      .fee = take<std::uint64_t>(v[6]),
      .anchor_hex = take<SecretText>(v[7]),
      .merkle_leaf_index = take<std::uint64_t>(v[8]),
      .merkle_siblings_hex = take<std::vector<SecretText>>(v[9]),
  };
}

std::expected<Secret32, std::string> decode_seed(std::string_view seed_hex) {
  return decode_secret(seed_hex, "Invalid seed hex: ", "Seed must be exactly 32 bytes");
}

std::expected<codec::Bytes32, std::string> decode_digest(std::string_view digest_hex) {
  return decode_public(digest_hex, "Invalid digest hex: ", "Digest must be exactly 32 bytes");
}

std::expected<Secret32, std::string> decode_input_blinding(std::string_view input_blinding_hex) {
  return decode_secret(input_blinding_hex, "Invalid in blinding: ", "Input blinding must be exactly 32 bytes");
}

std::expected<Secret32, std::string> decode_spending_secret(std::string_view spending_secret_hex) {
  return decode_secret(spending_secret_hex, "Invalid in secret: ", "Spending secret must be exactly 32 bytes");
}

std::expected<codec::Bytes32, std::string> decode_recipient(std::string_view recipient_address) {
  const std::string_view hex = address_digits(recipient_address).value_or(recipient_address);
  return decode_public(hex, "Invalid recipient hex: ", "Recipient address must be exactly 32 bytes");
}

std::expected<codec::Bytes32, std::string> decode_anchor(std::string_view anchor_hex) {
  return decode_public(anchor_hex, "Invalid anchor hex: ", "Anchor must be exactly 32 bytes");
}

std::expected<MerkleSiblings, std::string> decode_siblings(std::span<const SecretText> merkle_siblings_hex) {
  MerkleSiblings siblings{};
  const std::size_t used = std::min(merkle_siblings_hex.size(), kMerkleDepth);
  for (std::size_t i = 0; i < used; ++i) {
    const std::string length_text = "Merkle sibling " + std::to_string(i) + " must be exactly 32 bytes";
    if (auto error = decode_32(merkle_siblings_hex[i].view(), "Invalid sibling hex: ", length_text, siblings[i])) {
      return std::unexpected(std::move(*error));
    }
  }
  return siblings;
}

}  // namespace stravine::engine
