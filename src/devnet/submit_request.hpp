#pragma once
// The transaction record that wallets submit (`tx_submit_request`): decoding and every
// check that needs no chain state. The chain checks the rest (chain.hpp).
#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "crypto/mayo3.hpp"
#include "crypto/secret_bytes.hpp"
#include "devnet/chain.hpp"
#include "engine/note_hashes.hpp"

namespace stravine::devnet {

struct SubmitRequest {
  crypto::mayo3::PublicKey sender_public_key{};
  crypto::mayo3::Signature signature{};
  std::array<std::uint8_t, engine::TransferPublicInputs::kEncodedBytes> public_inputs{};
  std::uint64_t input_value = 0;
  crypto::SecretArray<32> input_blinding;
  crypto::SecretArray<32> spending_secret;
  Hash32 output_owner{};
  std::uint64_t output_value = 0;
  crypto::SecretArray<32> output_blinding;
  std::uint64_t merkle_leaf_index = 0;
  MerkleSiblings siblings{};  // the first 32 entries; missing ones are zero
};

// Reads the JSON body; every member must be present with the right type and size.
// `spare` as for parse_json_object.
std::expected<SubmitRequest, std::string> parse_submit_request(std::string_view body, std::size_t spare = 0);

// Reserved word, nullifier, output commitment, balance and signature, in that order
// (the costly signature check last).
std::expected<CheckedTransfer, std::string> check_submit_request(const SubmitRequest& request);

}  // namespace stravine::devnet
