#include "engine/transfer_builder.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cctype>

#include "crypto/mayo3.hpp"
#include "test_support.hpp"

namespace stravine::engine {
namespace {

using nlohmann::ordered_json;
using test::b3sum_hex;
using test::Bytes;
using test::bytes_of;
using test::concat;
using test::from_hex;
using test::le64_hex;
using test::repeat;
using test::to_hex;

// Concatenation spelled out: GCC 12 warns falsely on literal + temporary string.
std::string cat(std::string_view a, std::string_view b) {
  std::string out(a);
  out += b;
  return out;
}

std::string upper(std::string text) {
  for (auto& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// A request whose hex texts are distinct, partly upper case, with 33 siblings (the last
// one not hex) and the largest leaf index.
ordered_json base_request() {
  ordered_json siblings = ordered_json::array();
  for (int i = 0; i < 32; ++i) siblings.push_back(to_hex(test::filled(32, static_cast<std::uint8_t>(i))));
  siblings.push_back("not hex: \"quoted\" \xc3\xa9\n");
  return {
      {"seed_hex", to_hex(test::filled(32, 0x41, 3))},
      {"input_value", 500000000},
      {"input_blinding_hex", upper(to_hex(test::filled(32, 0xb0, 5)))},
      {"spending_secret_hex", "Ab" + to_hex(test::filled(31, 0x21, 9))},
      {"recipient_address", "VSKR_" + upper(to_hex(test::filled(32, 0x70, 1)))},
      {"amount", 100000000},
      {"fee", 1000000},
      {"anchor_hex", to_hex(test::filled(32, 0xe0, 13))},
      {"merkle_leaf_index", 18446744073709551615ull},
      {"merkle_siblings_hex", siblings},
  };
}

std::expected<std::string, std::string> run(const ordered_json& request,
                                            crypto::RandomSource& rng = crypto::secure_random()) {
  const std::string body = request.dump();
  return create_transfer(test::span_of(body), rng);
}

ordered_json succeed(const ordered_json& request) {
  const auto reply = run(request);
  if (!reply) throw std::runtime_error(reply.error());
  const auto json = ordered_json::parse(*reply);
  EXPECT_EQ(json.dump(), *reply) << "the reply is not compact or not in key order";
  return json;
}

std::vector<std::string> keys_of(const ordered_json& object) {
  std::vector<std::string> keys;
  for (const auto& item : object.items()) keys.push_back(item.key());
  return keys;
}

bool verifies(const ordered_json& tx, const Bytes& message) {
  const auto pk = from_hex(tx["sender_public_key_hex"].get<std::string>());
  const auto sig = from_hex(tx["signature_hex"].get<std::string>());
  if (pk.size() != crypto::mayo3::kPublicKeyBytes || sig.size() != crypto::mayo3::kSignatureBytes) return false;
  return crypto::mayo3::verify(std::span<const std::uint8_t, crypto::mayo3::kPublicKeyBytes>(pk.data(), pk.size()),
                               message,
                               std::span<const std::uint8_t, crypto::mayo3::kSignatureBytes>(sig.data(), sig.size()));
}

TEST(CreateTransfer, ReplyMatchesHashesRecomputedWithB3sum) {
  const ordered_json request = base_request();
  const ordered_json reply = succeed(request);
  const ordered_json& tx = reply["tx_submit_request"];

  EXPECT_EQ(keys_of(reply),
            (std::vector<std::string>{"nullifier", "output_commitment", "status", "tx_hash", "tx_submit_request"}));
  EXPECT_EQ(keys_of(tx),
            (std::vector<std::string>{"input_blinding_hex", "input_value", "merkle_leaf_index", "merkle_siblings_hex",
                                      "output_blinding_hex", "output_owner", "output_value", "public_inputs_hex",
                                      "sender_public_key_hex", "signature_hex", "spending_secret_hex"}));
  EXPECT_EQ(reply["status"], "success");

  // Echoed exactly as received; integers exact over the 64-bit range.
  EXPECT_EQ(tx["input_blinding_hex"], request["input_blinding_hex"]);
  EXPECT_EQ(tx["spending_secret_hex"], request["spending_secret_hex"]);
  EXPECT_EQ(tx["merkle_siblings_hex"], request["merkle_siblings_hex"]);
  EXPECT_EQ(tx["input_value"].get<std::uint64_t>(), 500000000u);
  EXPECT_EQ(tx["merkle_leaf_index"].get<std::uint64_t>(), 18446744073709551615ull);
  EXPECT_EQ(tx["output_value"].get<std::uint64_t>(), 100000000u);
  const std::string recipient = to_hex(test::filled(32, 0x70, 1));
  EXPECT_EQ(tx["output_owner"], recipient);

  // The sender's key and address, the input note, its nullifier.
  const Bytes key_seed = from_hex(
      b3sum_hex(concat({bytes_of("VSKR_ACCOUNT_KEYPAIR_V1"), from_hex(request["seed_hex"].get<std::string>())})));
  const auto public_key = crypto::mayo3::public_key_from_seed(std::span<const std::uint8_t, 32>(key_seed.data(), 32));
  EXPECT_EQ(tx["sender_public_key_hex"], to_hex(public_key));
  const Bytes owner =
      from_hex(b3sum_hex(concat({bytes_of("VSKR_MAYO3_ADDR_V1"), Bytes(public_key.begin(), public_key.end())})));
  const std::string input_commitment =
      b3sum_hex(concat({bytes_of("VSKR_NOTE_COMMITMENT_V1"), owner, from_hex(le64_hex(500000000)),
                        from_hex(request["input_blinding_hex"].get<std::string>()), Bytes(8, 0)}));
  const std::string nullifier =
      b3sum_hex(concat({bytes_of("VSKR_NOTE_NULLIFIER_V1"), from_hex(request["spending_secret_hex"].get<std::string>()),
                        from_hex(input_commitment)}));
  EXPECT_EQ(reply["nullifier"], nullifier);

  // The output note from the reply's own owner, value and blinding.
  const std::string output_commitment =
      b3sum_hex(concat({bytes_of("VSKR_NOTE_COMMITMENT_V1"), from_hex(recipient), from_hex(le64_hex(100000000)),
                        from_hex(tx["output_blinding_hex"].get<std::string>()), Bytes(8, 0)}));
  EXPECT_EQ(reply["output_commitment"], output_commitment);

  // Public inputs: anchor, nullifier, output commitment, fee, reserved; the digest over them.
  const std::string public_inputs =
      request["anchor_hex"].get<std::string>() + nullifier + output_commitment + le64_hex(1000000) + le64_hex(0);
  EXPECT_EQ(tx["public_inputs_hex"], public_inputs);
  const std::string public_inputs_hex = tx["public_inputs_hex"].get<std::string>();
  EXPECT_EQ(public_inputs_hex.substr(64, 64), reply["nullifier"].get<std::string>());
  EXPECT_EQ(public_inputs_hex.substr(128, 64), reply["output_commitment"].get<std::string>());
  const std::string tx_hash = b3sum_hex(concat({bytes_of("VSKR_STRAVINE_TX_V1"), from_hex(public_inputs_hex)}));
  EXPECT_EQ(reply["tx_hash"], tx_hash);
  EXPECT_TRUE(verifies(tx, from_hex(tx_hash)));
}

TEST(CreateTransfer, IdenticalRequestsDifferOnlyWhereFreshRandomnessEnters) {
  const ordered_json first = succeed(base_request());
  const ordered_json second = succeed(base_request());
  const auto& a = first["tx_submit_request"];
  const auto& b = second["tx_submit_request"];
  for (const char* key : {"output_commitment", "tx_hash"}) EXPECT_NE(first[key], second[key]) << key;
  for (const char* key : {"output_blinding_hex", "signature_hex", "public_inputs_hex"})
    EXPECT_NE(a[key], b[key]) << key;
  EXPECT_EQ(first["nullifier"], second["nullifier"]);
  for (const char* key : {"sender_public_key_hex", "output_owner", "input_blinding_hex", "spending_secret_hex",
                          "merkle_siblings_hex", "input_value", "output_value", "merkle_leaf_index"}) {
    EXPECT_EQ(a[key], b[key]) << key;
  }
  EXPECT_TRUE(verifies(a, from_hex(first["tx_hash"].get<std::string>())));
  EXPECT_TRUE(verifies(b, from_hex(second["tx_hash"].get<std::string>())));

  // With the same randomness the whole reply is the same: the digest is a function of the inputs.
  test::FixedRandom r1(7), r2(7);
  EXPECT_EQ(run(base_request(), r1), run(base_request(), r2));
}

TEST(CreateTransfer, AFailingRandomSourceIsAnEngineFailure) {
  test::FailingRandom failing;
  EXPECT_EQ(run(base_request(), failing), std::unexpected(std::string("Engine failure: the random source failed")));
}

TEST(CreateTransfer, AcceptsEdgeValuesAndRecipientForms) {
  const std::string recipient = to_hex(test::filled(32, 0x70, 1));
  const struct {
    const char* name;
    std::uint64_t input, amount, fee;
    std::string recipient;
  } cases[] = {
      {"input equal to amount plus fee", 101000000, 100000000, 1000000, "VSKR_" + recipient},
      {"all zero", 0, 0, 0, recipient},
      {"largest values", 18446744073709551615ull, 18446744073709551614ull, 1, upper(recipient)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ordered_json request = base_request();
    request["input_value"] = c.input;
    request["amount"] = c.amount;
    request["fee"] = c.fee;
    request["recipient_address"] = c.recipient;
    request["merkle_siblings_hex"] = ordered_json::array();
    const auto reply = succeed(request);
    EXPECT_EQ(reply["tx_submit_request"]["output_owner"], recipient);
    EXPECT_EQ(reply["tx_submit_request"]["output_value"].get<std::uint64_t>(), c.amount);
    EXPECT_EQ(reply["tx_submit_request"]["merkle_siblings_hex"], ordered_json::array());
    EXPECT_EQ(reply["tx_submit_request"]["public_inputs_hex"].get<std::string>().substr(192),
              le64_hex(c.fee) + le64_hex(0));
  }
}

TEST(CreateTransfer, StopsAtTheFirstFailingStepWithItsText) {
  const std::string good = repeat("ab", 32);
  const struct {
    const char* name;
    std::vector<std::pair<std::string, ordered_json>> changes;
    std::string error;
  } cases[] = {
      {"16-byte seed", {{"seed_hex", repeat("ab", 16)}}, "Seed must be exactly 32 bytes"},
      {"bad seed before everything else",
       {{"seed_hex", cat("0x", repeat("a", 62))}, {"input_blinding_hex", "zz"}, {"anchor_hex", ""}},
       "Invalid seed hex: invalid character 'x' at position 1"},
      {"bad blinding",
       {{"input_blinding_hex", cat("g", repeat("a", 63))}},
       "Invalid in blinding: invalid character 'g' at position 0"},
      {"secret hex before blinding length",
       {{"input_blinding_hex", repeat("ab", 31)}, {"spending_secret_hex", "abc"}},
       "Invalid in secret: odd number of characters (3)"},
      {"blinding length before secret length",
       {{"input_blinding_hex", repeat("ab", 31)}, {"spending_secret_hex", repeat("ab", 33)}},
       "Input blinding must be exactly 32 bytes"},
      {"secret length", {{"spending_secret_hex", ""}}, "Spending secret must be exactly 32 bytes"},
      {"recipient with 63 digits after the prefix",
       {{"recipient_address", cat("VSKR_", repeat("a", 63))}},
       "Invalid recipient hex: invalid character 'V' at position 0"},
      {"lower-case prefix",
       {{"recipient_address", cat("vskr_", good)}},
       "Invalid recipient hex: odd number of characters (69)"},
      {"short recipient before a bad anchor",
       {{"recipient_address", repeat("ab", 31)}, {"anchor_hex", "x"}},
       "Recipient address must be exactly 32 bytes"},
      {"bad anchor",
       {{"anchor_hex", good.substr(1) + "?"}},
       "Invalid anchor hex: invalid character '?' at position 63"},
      {"short anchor", {{"anchor_hex", repeat("ab", 31)}}, "Anchor must be exactly 32 bytes"},
      {"bad sibling",
       {{"merkle_siblings_hex", ordered_json::array({good, "0x"})}},
       "Invalid sibling hex: invalid character 'x' at position 1"},
      {"empty sibling",
       {{"merkle_siblings_hex", ordered_json::array({good, good, ""})}},
       "Merkle sibling 2 must be exactly 32 bytes"},
      {"one unit short",
       {{"input_value", 100999999}, {"amount", 100000000}, {"fee", 1000000}},
       "Transaction creation error: Input note value insufficient to cover output plus fee"},
      {"overflow whatever the input",
       {{"input_value", 18446744073709551615ull}, {"amount", 18446744073709551615ull}, {"fee", 1}},
       "Transaction creation error: Overflow in balance check"},
      {"fee as a string",
       {{"fee", "1"}},
       "Invalid JSON: invalid type for field `fee`: expected an unsigned 64-bit integer, found a string at line 1, "
       "column "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ordered_json request = base_request();
    for (const auto& [key, value] : c.changes) request[key] = value;
    const auto reply = run(request);
    ASSERT_FALSE(reply.has_value());
    EXPECT_TRUE(reply.error().starts_with(c.error)) << reply.error();
    if (!c.error.ends_with("column ")) {
      EXPECT_EQ(reply.error(), c.error);
    }
  }
}

TEST(BuildShieldedTransfer, RefusesAnInputNoteOfAnotherOwner) {
  const Bytes seed = test::filled(32, 5);
  const auto signer = derive_account_keypair(std::span<const std::uint8_t, 32>(seed.data(), 32));
  auto owner = account_address(signer.public_key);
  const codec::Bytes32 blinding{}, anchor{};
  const Secret32 secret;

  owner[31] ^= 1;
  auto foreign = build_shielded_transfer(signer, secret.span(), ShieldedNote(owner, 10, blinding), MerklePath{}, anchor,
                                         ShieldedNote(owner, 1, blinding), 0, crypto::secure_random());
  ASSERT_FALSE(foreign.has_value());
  EXPECT_EQ(foreign.error(), "Signer does not own the input note");

  owner[31] ^= 1;
  auto own = build_shielded_transfer(signer, secret.span(), ShieldedNote(owner, 10, blinding), MerklePath{}, anchor,
                                     ShieldedNote(owner, 1, blinding), 2, crypto::secure_random());
  ASSERT_TRUE(own.has_value()) << own.error();
  EXPECT_EQ(own->public_inputs.fee, 2u);
  EXPECT_EQ(own->input_note.value, 10u);
  EXPECT_TRUE(crypto::mayo3::verify(own->sender_public_key, transaction_digest(own->public_inputs), own->signature));
}

}  // namespace
}  // namespace stravine::engine
