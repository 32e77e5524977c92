// Decoding and the stateless checks of a tx_submit_request, driven directly.
#include "devnet/submit_request.hpp"

#include <gtest/gtest.h>

#include "codec/hex.hpp"
#include "engine/note_hashes.hpp"
#include "transfer_fixture.hpp"

namespace stravine::devnet {
namespace {

using namespace testing;

struct SubmitRequestTest : ::testing::Test {
  static void SetUpTestSuite() {
    CraftedTransfer t;
    t.output_owner = filled(0xb0);
    t.output_blinding = filled(0x0b);
    t.anchor = filled(0xaa);
    t.leaf_index = 7;
    t.siblings[0] = filled(0x01);
    t.siblings[31] = filled(0x1f);
    valid = new nlohmann::json(craft_submit_request(t));
  }
  static void TearDownTestSuite() { delete valid; }

  static std::expected<CheckedTransfer, std::string> check(const nlohmann::json& body) {
    auto request = parse_submit_request(body.dump());
    if (!request) return std::unexpected(request.error());
    return check_submit_request(*request);
  }

  static inline nlohmann::json* valid = nullptr;
};

TEST_F(SubmitRequestTest, AcceptsAConsistentSignedRequest) {
  auto checked = check(*valid);
  ASSERT_TRUE(checked) << checked.error();
  const auto inputs =
      engine::TransferPublicInputs::decode(codec::hex_decode((*valid)["public_inputs_hex"].get<std::string>()).value());
  EXPECT_EQ(checked->tx_hash, engine::transaction_digest(*inputs));
  EXPECT_EQ(checked->anchor, filled(0xaa));
  EXPECT_EQ(checked->nullifier, inputs->nullifier);
  EXPECT_EQ(checked->output_commitment, inputs->output_commitment);
  EXPECT_EQ(checked->output_owner, filled(0xb0));
  EXPECT_EQ(checked->output_value, 60 * kVskr);
  EXPECT_EQ(checked->input_value, 100 * kVskr);
  EXPECT_EQ(checked->leaf_index, 7U);
  EXPECT_EQ(checked->siblings[0], filled(0x01));
  EXPECT_EQ(checked->siblings[1], Hash32{});
  EXPECT_EQ(checked->siblings[31], filled(0x1f));
}

TEST_F(SubmitRequestTest, ReadsOnlyTheFirst32SiblingsAndFillsMissingOnesWithZero) {
  nlohmann::json longer = *valid;
  longer["merkle_siblings_hex"].push_back("not hex at all");
  auto checked = check(longer);
  ASSERT_TRUE(checked) << checked.error();

  nlohmann::json shorter = *valid;
  shorter["merkle_siblings_hex"] = nlohmann::json::array({hex(filled(0x01))});
  checked = check(shorter);
  ASSERT_TRUE(checked) << checked.error();
  EXPECT_EQ(checked->siblings[0], filled(0x01));
  EXPECT_EQ(checked->siblings[31], Hash32{});
}

TEST_F(SubmitRequestTest, RefusesMalformedRequestsNamingTheMember) {
  const auto with = [](const char* key, nlohmann::json value) {
    nlohmann::json body = *valid;
    body[key] = std::move(value);
    return body.dump();
  };
  const auto without = [](const char* key) {
    nlohmann::json body = *valid;
    body.erase(key);
    return body.dump();
  };
  const std::string pk = (*valid)["sender_public_key_hex"];
  const std::pair<std::string, std::string> cases[] = {
      {"", "Invalid JSON: "},
      {"[1,2]", "Invalid JSON: the body must be a JSON object"},
      {"{\"input_value\":1,\"input_value\":2}", "Invalid JSON: duplicate key \"input_value\""},
      {valid->dump().substr(0, 100), "Invalid JSON: "},
      {without("signature_hex"), "Missing field: signature_hex"},
      {without("merkle_siblings_hex"), "Missing field: merkle_siblings_hex"},
      {with("output_value", "60"), "Field output_value must be an unsigned 64-bit integer"},
      {with("input_value", -1), "Field input_value must be an unsigned 64-bit integer"},
      {with("merkle_leaf_index", 1.5), "Field merkle_leaf_index must be an unsigned 64-bit integer"},
      {with("output_owner", 5), "Field output_owner must be a string"},
      {with("sender_public_key_hex", pk.substr(2)),
       "Invalid sender_public_key_hex: expected 5972 hexadecimal digits, got 5970"},
      {with("signature_hex", ""), "Invalid signature_hex: expected 1362 hexadecimal digits, got 0"},
      {with("public_inputs_hex", std::string(224, 'g')),
       "Invalid public_inputs_hex: invalid character 'g' at position 0"},
      {with("spending_secret_hex", std::string(62, '0')), "Invalid spending_secret_hex: expected 64"},
      {with("merkle_siblings_hex", "00"), "Field merkle_siblings_hex must be an array of strings"},
      {with("merkle_siblings_hex", nlohmann::json::array({hex(filled(1)), 7})),
       "Field merkle_siblings_hex[1] must be a string"},
      {with("merkle_siblings_hex", nlohmann::json::array({"abc"})), "Invalid merkle_siblings_hex[0]: expected 64"},
  };
  for (const auto& [body, expected] : cases) {
    auto request = parse_submit_request(body);
    ASSERT_FALSE(request) << expected;
    EXPECT_TRUE(request.error().starts_with(expected)) << request.error() << "\nexpected: " << expected;
  }
}

TEST_F(SubmitRequestTest, RefusesInconsistentTransfersWithTheirReason) {
  const auto tampered = [](const char* key, nlohmann::json value) {
    nlohmann::json body = *valid;
    body[key] = std::move(value);
    return body;
  };
  std::string signature = (*valid)["signature_hex"];
  signature[10] = signature[10] == '0' ? '1' : '0';
  std::string inputs = (*valid)["public_inputs_hex"];
  inputs[2 * 96] = inputs[2 * 96] == '0' ? '1' : '0';  // the fee
  std::string nullifier_changed = (*valid)["public_inputs_hex"];
  nullifier_changed[2 * 32] = nullifier_changed[2 * 32] == '0' ? '1' : '0';

  CraftedTransfer reserved;
  reserved.reserved = 1;
  CraftedTransfer overflow;
  overflow.output_value = UINT64_MAX;
  overflow.fee = 1;
  CraftedTransfer short_input;
  short_input.output_value = 95 * kVskr;  // 95 + 10 > 100

  const std::pair<nlohmann::json, std::string> cases[] = {
      {tampered("signature_hex", signature), "Signature does not verify under sender_public_key_hex"},
      {tampered("public_inputs_hex", inputs), "Signature does not verify under sender_public_key_hex"},
      {tampered("public_inputs_hex", nullifier_changed), "Nullifier does not match the input note and spending secret"},
      {tampered("input_value", 99 * kVskr), "Nullifier does not match the input note and spending secret"},
      {tampered("input_blinding_hex", hex(filled(3))), "Nullifier does not match the input note and spending secret"},
      {tampered("spending_secret_hex", hex(filled(3))), "Nullifier does not match the input note and spending secret"},
      {tampered("output_value", 61 * kVskr), "Output commitment does not match the output note"},
      {tampered("output_owner", hex(filled(0xb1))), "Output commitment does not match the output note"},
      {tampered("output_blinding_hex", hex(filled(0x0c))), "Output commitment does not match the output note"},
      {craft_submit_request(reserved), "Public inputs reserved word must be 0"},
      {craft_submit_request(overflow), "Output value plus fee overflows"},
      {craft_submit_request(short_input), "Input value does not cover output value plus fee"},
  };
  for (const auto& [body, expected] : cases) {
    auto checked = check(body);
    ASSERT_FALSE(checked) << expected;
    EXPECT_EQ(checked.error(), expected);
  }
}

}  // namespace
}  // namespace stravine::devnet
