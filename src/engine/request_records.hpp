#pragma once
// The engine's two request records, read strictly from a JSON body, and the decoders
// that turn their hexadecimal fields into fixed-width values.
#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "codec/bytes32.hpp"
#include "crypto/secret_bytes.hpp"
#include "engine/note_tree.hpp"
#include "engine/secret_text.hpp"

namespace stravine::engine {

using Secret32 = crypto::SecretArray<32>;

// Body of "/sign". Fields are kept exactly as read.
struct SignRequest {
  SecretText seed_hex;
  SecretText digest_hex;
};

// Body of "/create-transfer". Fields are kept exactly as read.
struct CreateTransferParams {
  SecretText seed_hex;
  std::uint64_t input_value = 0;
  SecretText input_blinding_hex;
  SecretText spending_secret_hex;
  SecretText recipient_address;
  std::uint64_t amount = 0;
  std::uint64_t fee = 0;
  SecretText anchor_hex;
  std::uint64_t merkle_leaf_index = 0;
  std::vector<SecretText> merkle_siblings_hex;
};

// Both fail with "Invalid JSON: " and the reader's message.
[[nodiscard]] std::expected<SignRequest, std::string> read_sign_request(std::span<const std::uint8_t> body);
[[nodiscard]] std::expected<CreateTransferParams, std::string> read_create_transfer_params(
    std::span<const std::uint8_t> body);

// Field decoders: the fixed-width value, or the full error text of the field.
[[nodiscard]] std::expected<Secret32, std::string> decode_seed(std::string_view seed_hex);
[[nodiscard]] std::expected<codec::Bytes32, std::string> decode_digest(std::string_view digest_hex);
[[nodiscard]] std::expected<Secret32, std::string> decode_input_blinding(std::string_view input_blinding_hex);
[[nodiscard]] std::expected<Secret32, std::string> decode_spending_secret(std::string_view spending_secret_hex);
// Drops the "VSKR_" of an address as the wallet writes it (address_digits), then decodes the rest.
[[nodiscard]] std::expected<codec::Bytes32, std::string> decode_recipient(std::string_view recipient_address);
[[nodiscard]] std::expected<codec::Bytes32, std::string> decode_anchor(std::string_view anchor_hex);

// The first 32 entries fill the slots in order; missing slots stay zero and entries
// after the 32nd are not looked at.
[[nodiscard]] std::expected<MerkleSiblings, std::string> decode_siblings(
    std::span<const SecretText> merkle_siblings_hex);

}  // namespace stravine::engine
