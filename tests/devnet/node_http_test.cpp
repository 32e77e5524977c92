// The real stravine-devnet program on loopback, spoken to over HTTP.
#include <openssl/evp.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <thread>

#include "devnet/merkle_tree.hpp"
#include "devnet/node_api.hpp"
#include "devnet_process.hpp"
#include "transfer_fixture.hpp"

namespace stravine::devnet {
namespace {

using namespace testing;
using nlohmann::json;

struct Reply {
  int status = 0;
  std::string body;
  httplib::Headers headers;

  json as_json() const { return json::parse(body); }
  std::string header(const char* name) const {
    const auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
  }
};

class NodeTest : public ::testing::Test {
protected:
  void start(std::vector<std::string> args = {}) {
    args.insert(args.begin(), {"--block-interval", "0.2"});
    node_ = std::make_unique<DevnetProcess>(dir_.path() / "chain", args);
  }

  Reply send(const std::string& method, const std::string& path, const std::string& body = {},
             const httplib::Headers& headers = {}) {
    httplib::Request request;
    request.method = method;
    request.path = path;
    request.headers = headers;
    request.body = body;
    if (!body.empty()) request.set_header("Content-Type", "application/json");
    auto result = node_->client().send(request);
    if (!result) throw std::runtime_error("no answer for " + method + " " + path);
    return {result->status, result->body, result->headers};
  }
  Reply get(const std::string& path) { return send("GET", path); }
  Reply post(const std::string& path, const json& body) { return send("POST", path, body.dump()); }

  json tip() { return get("/v1/chain/tip").as_json(); }
  json claim(const Hash32& owner) {
    Reply reply = post("/v1/faucet/claim", {{"address", page_address(owner)}, {"amount", 100}});
    EXPECT_EQ(reply.status, 200) << reply.body;
    return reply.as_json();
  }
  json scan(const Hash32& owner) {
    Reply reply = post("/v1/wallet/notes/scan", {{"address", page_address(owner)}});
    EXPECT_EQ(reply.status, 200) << reply.body;
    return reply.as_json()["notes"];
  }
  json proof(const std::string& commitment) {
    Reply reply = get("/v1/chain/proof/commitment/" + commitment);
    EXPECT_EQ(reply.status, 200) << reply.body;
    return reply.as_json();
  }
  // Builds a transfer with the wallet's engine from the node's proof of a note.
  json engine_transfer(const json& proof_reply, EngineTransfer t = {}) {
    if (t.recipient.empty()) t.recipient = page_address(kRecipient);
    if (t.anchor_hex.empty()) t.anchor_hex = proof_reply["anchor"];
    t.leaf_index = proof_reply["leaf_index"];
    t.siblings_hex = proof_reply["siblings"].get<std::vector<std::string>>();
    return create_transfer_with_engine(t);
  }
  Reply submit(const json& request) { return post("/v1/tx/submit", request); }

  static constexpr Hash32 kSender = {0xa1, 0xa2};
  static constexpr Hash32 kRecipient = {0xb1, 0xb2};

  TempDir dir_;
  std::unique_ptr<DevnetProcess> node_;
};

TEST_F(NodeTest, TipShowsTheLiveTreeAndBlocksThatChain) {
  start();
  const json first = tip();
  EXPECT_EQ(first["note_count"], 0);
  EXPECT_EQ(first["state_root"], hex(empty_subtree_root(kMerkleDepth)));
  EXPECT_EQ(first["tip_hash"].get<std::string>().size(), 64U);

  claim(kSender);  // enters the tree at once, not at the next block
  const json after_claim = tip();
  EXPECT_EQ(after_claim["note_count"], 1);
  EXPECT_NE(after_claim["state_root"], first["state_root"]);

  // Watch until two consecutive heights are seen: the later names the earlier's hash.
  json previous = tip();
  for (int i = 0; i < 200; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const json current = tip();
    if (current["height"] == previous["height"].get<std::uint64_t>() + 1) {
      EXPECT_EQ(current["previous_tip_hash"], previous["tip_hash"]);
      EXPECT_EQ(current["state_root"], after_claim["state_root"]);
      EXPECT_GT(current["height"], first["height"]);
      return;
    }
    previous = current;
  }
  FAIL() << "no block was produced";
}

TEST_F(NodeTest, FaucetNoteIsScannedAndProvable) {
  start();
  const auto before = std::chrono::system_clock::now();
  const json granted = claim(kSender);
  EXPECT_EQ(granted["value"], 100);
  EXPECT_EQ(granted["leaf_index"], 0);
  const std::string commitment = granted["commitment_hex"];
  ASSERT_EQ(commitment.size(), 64U);
  ASSERT_EQ(granted["tx_hash"].get<std::string>().size(), 64U);

  const json notes = scan(kSender);
  ASSERT_EQ(notes.size(), 1U);
  EXPECT_EQ(notes[0]["commitment_hex"], commitment);
  EXPECT_EQ(notes[0]["value"], 100);
  EXPECT_EQ(notes[0]["tx_hash"], granted["tx_hash"]);
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(before.time_since_epoch()).count();
  EXPECT_GE(notes[0]["timestamp"].get<std::int64_t>(), seconds - 1);
  EXPECT_LE(notes[0]["timestamp"].get<std::int64_t>(), seconds + 60);
  EXPECT_TRUE(scan(kRecipient).empty());

  claim(kRecipient);
  const json p = proof(commitment);
  EXPECT_EQ(p["anchor"], tip()["state_root"]);
  EXPECT_EQ(p["leaf_index"], 0);
  ASSERT_EQ(p["siblings"].size(), kMerkleDepth);
  MerkleSiblings siblings;
  for (std::size_t i = 0; i < kMerkleDepth; ++i) siblings[i] = hash_from_hex(p["siblings"][i].get<std::string>());
  EXPECT_EQ(hex(root_from_path(hash_from_hex(commitment), 0, siblings)), p["anchor"].get<std::string>());

  for (const auto& [path, status] :
       std::vector<std::pair<std::string, int>>{{"/v1/chain/proof/commitment/" + hex(filled(0x42)), 404},
                                                {"/v1/chain/proof/commitment/xyz", 400},
                                                {"/v1/chain/proof/commitment/", 400}}) {
    const Reply reply = get(path);
    EXPECT_EQ(reply.status, status) << path;
    EXPECT_TRUE(reply.as_json().contains("error")) << reply.body;
  }
}

TEST_F(NodeTest, FaucetAmountAndHourlyLimitAreOptions) {
  start({"--faucet-amount", "0.5", "--faucet-limit", "2"});
  EXPECT_EQ(claim(kSender)["value"], 0.5);
  EXPECT_EQ(claim(kSender)["value"], 0.5);
  const Reply third = post("/v1/faucet/claim", {{"address", page_address(kSender)}, {"amount", 100}});
  EXPECT_EQ(third.status, 429);
  EXPECT_EQ(third.as_json()["error"], "Faucet limit reached: 2 claims per address per hour");
  EXPECT_EQ(claim(kRecipient)["value"], 0.5);
  const json notes = scan(kSender);
  ASSERT_EQ(notes.size(), 2U);
  EXPECT_EQ(notes[1]["value"], 0.5);
}

TEST_F(NodeTest, MalformedRequestsGetJsonErrors) {
  start();
  const std::string good = page_address(kSender);
  const std::string kStatus = "/v1/wallet/notes/status", commitment = hex(filled(0x42));
  struct Case {
    std::string method, path, body;
    int status;
    std::string error;
  };
  const Case cases[] = {
      {"POST", "/v1/wallet/notes/scan", "{\"address\":", 400, "Invalid JSON: "},
      {"POST", "/v1/wallet/notes/scan", "[]", 400, "Invalid JSON: the body must be a JSON object"},
      {"POST", "/v1/wallet/notes/scan", "{}", 400, "Missing field: address"},
      {"POST", "/v1/wallet/notes/scan", "{\"address\":7}", 400, "Field address must be a string"},
      {"POST", "/v1/wallet/notes/scan", json{{"address", good.substr(5)}}.dump(), 400, "Invalid address: "},
      {"POST", "/v1/wallet/notes/scan", json{{"address", "vskr_" + good.substr(5)}}.dump(), 400, "Invalid address: "},
      {"POST", "/v1/faucet/claim", json{{"address", good.substr(0, 68)}}.dump(), 400, "Invalid address: "},
      {"POST", "/v1/faucet/claim", json{{"address", good}, {"amount", "100"}}.dump(), 400,
       "Field amount must be a number"},
      {"POST", "/v1/faucet/claim", "\xff\xfe", 400, "Invalid JSON: "},
      {"POST", kStatus, "{}", 400, "Missing field: commitments"},
      {"POST", kStatus, json{{"commitments", commitment}}.dump(), 400, "Field commitments must be a JSON array"},
      {"POST", kStatus, json{{"commitments", {commitment, 7}}}.dump(), 400, "Field commitments[1] must be a string"},
      {"POST", kStatus, json{{"commitments", {commitment, commitment.substr(1)}}}.dump(), 400,
       "Invalid commitments[1]: expected 64 hexadecimal digits, got 63"},
      {"POST", kStatus, json{{"commitments", {"0x" + commitment.substr(2)}}}.dump(), 400,
       "Invalid commitments[0]: invalid character 'x' at position 1"},
      {"POST", kStatus, json{{"commitments", std::vector<std::string>(1001, commitment)}}.dump(), 413,
       "Too many commitments: at most 1000 per request, got 1001"},
      {"GET", kStatus, "", 405, "Method not allowed: use POST"},
      {"GET", "/v1/nothing", "", 404, "Not found: /v1/nothing"},
      {"POST", "/v1/chain/tip", "{}", 405, "Method not allowed: use GET"},
      {"GET", "/v1/tx/submit", "", 405, "Method not allowed: use POST"},
      {"DELETE", "/v1/chain/tip", "", 405, "Method not allowed: use GET"},
  };
  for (const Case& c : cases) {
    const Reply reply = send(c.method, c.path, c.body);
    EXPECT_EQ(reply.status, c.status) << c.path << " " << c.body;
    EXPECT_EQ(reply.header("Content-Type"), "application/json");
    EXPECT_EQ(reply.header("Access-Control-Allow-Origin"), "*");
    EXPECT_TRUE(reply.as_json()["error"].get<std::string>().starts_with(c.error)) << reply.body;
  }
  // The node is still serving after all of them.
  EXPECT_EQ(get("/v1/chain/tip").status, 200);
}

TEST_F(NodeTest, EngineTransferIsAcceptedOnAnEarlierRootAndItsLeafCannotBeSpentTwice) {
  start();
  const json granted = claim(kSender);
  const json first_proof = proof(granted["commitment_hex"]);
  claim(kSender);  // moves the root on; the earlier root stays a valid anchor
  ASSERT_NE(tip()["state_root"], first_proof["anchor"]);

  const json built = engine_transfer(first_proof);
  const Reply accepted = submit(built["tx_submit_request"]);
  ASSERT_EQ(accepted.status, 200) << accepted.body;
  const json reply = accepted.as_json();
  EXPECT_EQ(reply["tx_hash"], built["tx_hash"]);
  EXPECT_EQ(reply["output_commitment_hex"], built["output_commitment"]);
  EXPECT_EQ(reply["leaf_index"], 2);
  EXPECT_EQ(tip()["note_count"], 3);
  EXPECT_EQ(tip()["state_root"], reply["state_root"]);

  const json received = scan(kRecipient);
  ASSERT_EQ(received.size(), 1U);
  EXPECT_EQ(received[0]["commitment_hex"], built["output_commitment"]);
  EXPECT_EQ(received[0]["value"], 60);
  EXPECT_EQ(received[0]["tx_hash"], built["tx_hash"]);
  const json left = scan(kSender);  // the spent note is no longer listed
  ASSERT_EQ(left.size(), 1U);
  EXPECT_EQ(left[0]["leaf_index"], 1);
  EXPECT_EQ(proof(built["output_commitment"])["leaf_index"], 2);

  const Reply replay = submit(built["tx_submit_request"]);
  EXPECT_EQ(replay.status, 409);
  EXPECT_EQ(replay.body, "Note at leaf index 0 is already spent\n");
  const Reply second = submit(engine_transfer(proof(granted["commitment_hex"]))["tx_submit_request"]);
  EXPECT_EQ(second.status, 409);
  EXPECT_EQ(second.body, "Note at leaf index 0 is already spent\n");
}

TEST_F(NodeTest, TamperedTransfersAreRefusedWithOneLineReasons) {
  start();
  std::vector<json> proofs;
  for (int i = 0; i < 3; ++i) proofs.push_back(proof(claim(kSender)["commitment_hex"]));
  const json base = engine_transfer(proofs[0])["tx_submit_request"];
  const auto tampered = [&](const char* key, const auto& change) {
    json body = base;
    change(body[key]);
    return body;
  };
  const auto flip_digit = [](std::size_t at) {
    return [at](json& text) {
      std::string s = text;
      s[at] = s[at] == '0' ? '1' : '0';
      text = s;
    };
  };
  EngineTransfer unknown_anchor;
  unknown_anchor.anchor_hex = hex(filled(0x77));
  EngineTransfer wrong_value;
  wrong_value.input_value = 50 * kVskr;
  wrong_value.amount = 30 * kVskr;

  const std::pair<json, std::string> cases[] = {
      {tampered("signature_hex", flip_digit(100)), "Signature does not verify under sender_public_key_hex"},
      {tampered("public_inputs_hex", flip_digit(2 * 96)), "Signature does not verify under sender_public_key_hex"},
      {tampered("merkle_siblings_hex", [](json& s) { s[3] = hex(filled(3)); }),
       "Merkle path does not lead from leaf 0 to the anchor"},
      {tampered("merkle_leaf_index", [](json& i) { i = 1; }), "Merkle path does not lead from leaf 1 to the anchor"},
      {tampered("merkle_leaf_index", [](json& i) { i = 9; }), "No note at leaf index 9"},
      {tampered("input_value", [](json& v) { v = 99 * kVskr; }),
       "Nullifier does not match the input note and spending secret"},
      {tampered("output_value", [](json& v) { v = 61 * kVskr; }), "Output commitment does not match the output note"},
      {tampered("output_owner", [](json& o) { o = hex(filled(1)); }),
       "Output commitment does not match the output note"},
      {tampered("signature_hex", [](json& s) { s = "abc"; }),
       "Invalid signature_hex: expected 1362 hexadecimal digits, got 3"},
      {engine_transfer(proofs[0], unknown_anchor)["tx_submit_request"],
       "Unknown anchor: not a root this chain has had"},
      {engine_transfer(proofs[1], wrong_value)["tx_submit_request"],
       "Input value 5000000000 does not equal the value 10000000000 of the note at leaf index 1"},
  };
  for (const auto& [body, reason] : cases) {
    const Reply reply = submit(body);
    EXPECT_EQ(reply.status, 400) << reason;
    EXPECT_EQ(reply.header("Content-Type"), "text/plain; charset=utf-8");
    EXPECT_EQ(reply.header("Access-Control-Allow-Origin"), "*");
    EXPECT_EQ(reply.body, reason + "\n");
  }
  const Reply not_json = send("POST", "/v1/tx/submit", "{\"signature_hex\":");
  EXPECT_EQ(not_json.status, 400);
  EXPECT_TRUE(not_json.body.starts_with("Invalid JSON: ")) << not_json.body;
  EXPECT_EQ(not_json.body.find('\n'), not_json.body.size() - 1);

  // None of the refusals changed anything: the untouched transfer still goes through.
  EXPECT_EQ(tip()["note_count"], 3);
  EXPECT_EQ(submit(base).status, 200);

  // Two transfers with the same output note: the second would add a commitment twice.
  EngineTransfer same_output;
  same_output.random_byte = 0x5a;
  ASSERT_EQ(submit(engine_transfer(proofs[1], same_output)["tx_submit_request"]).status, 200);
  const Reply duplicate = submit(engine_transfer(proof(proofs[2]["commitment_hex"]), same_output)["tx_submit_request"]);
  EXPECT_EQ(duplicate.status, 409);
  EXPECT_EQ(duplicate.body, "Output commitment is already in the tree at leaf index 4\n");

  // The log has one line per request and never the secrets that travel in a transfer. A
  // line is written just after its reply is sent, so the last one may take a moment.
  const std::string last_line = "POST /v1/tx/submit 409 Output commitment is already in the tree";
  std::string log = node_->log();
  for (int i = 0; i < 100 && log.find(last_line) == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    log = node_->log();
  }
  EXPECT_NE(log.find(last_line), std::string::npos) << log;
  EXPECT_EQ(log.find(kSpendingSecretHex), std::string::npos);
  EXPECT_EQ(log.find(kInputBlindingHex), std::string::npos);
}

TEST_F(NodeTest, AcceptedNotesAndSpentMarksSurviveSigkill) {
  start();
  const json granted = claim(kSender);
  const json built = engine_transfer(proof(granted["commitment_hex"]));
  ASSERT_EQ(submit(built["tx_submit_request"]).status, 200);
  const json before = tip();

  EXPECT_EQ(node_->stop(SIGKILL), 128 + SIGKILL);
  start();
  const json after = tip();
  EXPECT_EQ(after["note_count"], 2);
  EXPECT_EQ(after["state_root"], before["state_root"]);
  EXPECT_GE(after["height"], before["height"]);
  EXPECT_TRUE(scan(kSender).empty());
  ASSERT_EQ(scan(kRecipient).size(), 1U);
  EXPECT_EQ(scan(kRecipient)[0]["commitment_hex"], built["output_commitment"]);
  const Reply replay = submit(built["tx_submit_request"]);
  EXPECT_EQ(replay.status, 409);
  EXPECT_EQ(replay.body, "Note at leaf index 0 is already spent\n");
  EXPECT_EQ(claim(kSender)["leaf_index"], 2);
}

TEST_F(NodeTest, NoteStatusAnswersEveryCommitmentInOrderAndNamesTheSpendingTransfer) {
  start();
  const std::string spent = claim(kSender)["commitment_hex"];
  const std::string kept = claim(kSender)["commitment_hex"];
  const json built = engine_transfer(proof(spent));
  ASSERT_EQ(submit(built["tx_submit_request"]).status, 200);
  const std::string output = built["output_commitment"], tx_hash = built["tx_hash"];
  const std::string unknown = hex(filled(0x42));
  std::string upper = spent;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

  const auto status_of = [&](const std::vector<std::string>& commitments) {
    return send("POST", "/v1/wallet/notes/status", json{{"commitments", commitments}}.dump());
  };
  const json unspent_kept = {{"commitment_hex", kept}, {"status", "unspent"}};
  const json spent_one = {{"commitment_hex", spent}, {"spent_by_tx_hash", tx_hash}, {"status", "spent"}};
  // A repeated commitment is answered again in its place; either case is read, lower case written.
  const json expected = {{"statuses",
                          {unspent_kept,
                           spent_one,
                           {{"commitment_hex", unknown}, {"status", "unknown"}},
                           {{"commitment_hex", output}, {"status", "unspent"}},
                           spent_one}}};
  const std::vector<std::string> asked{kept, spent, unknown, output, upper};
  for (int run = 0; run < 2; ++run) {
    const Reply reply = status_of(asked);
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(reply.header("Content-Type"), "application/json");
    EXPECT_EQ(reply.header("Access-Control-Allow-Origin"), "*");
    EXPECT_EQ(reply.body, expected.dump());  // compact, members in key order
    // The spend is kept in the chain file: a killed node still names its transfer.
    if (run == 0) {
      ASSERT_EQ(node_->stop(SIGKILL), 128 + SIGKILL);
      start();
    }
  }

  EXPECT_EQ(status_of({}).body, R"({"statuses":[]})");
  const Reply largest = status_of(std::vector<std::string>(kMaxStatusCommitments, kept));
  ASSERT_EQ(largest.status, 200);
  EXPECT_EQ(largest.as_json()["statuses"], json(std::vector<json>(kMaxStatusCommitments, unspent_kept)));
}

TEST_F(NodeTest, CorsPreflightAndHeadersOnEveryReply) {
  start();
  const Reply preflight = send("OPTIONS", "/v1/tx/submit", {},
                               {{"Origin", "stravine://localhost"},
                                {"Access-Control-Request-Method", "POST"},
                                {"Access-Control-Request-Headers", "content-type"}});
  EXPECT_EQ(preflight.status, 204);
  EXPECT_EQ(preflight.header("Access-Control-Allow-Origin"), "*");
  EXPECT_EQ(preflight.header("Access-Control-Allow-Methods"), "GET, POST");
  EXPECT_EQ(preflight.header("Access-Control-Allow-Headers"), "Content-Type");

  const Reply too_large = send("POST", "/v1/compliance/verify", std::string(kMaxBodyBytes + 1, ' '));
  EXPECT_EQ(too_large.status, 413);
  EXPECT_EQ(too_large.header("Access-Control-Allow-Origin"), "*");
  EXPECT_EQ(too_large.as_json()["error"], "Request body larger than 1 MiB");
  EXPECT_EQ(get("/v1/chain/tip").header("Access-Control-Allow-Origin"), "*");
}

std::string scope_tag(const std::string& auditor, const std::string& session) {
  const std::string input = "VSKR_INNOCENCE_SCOPE_V1" + auditor + session;
  std::array<std::uint8_t, 32> digest{};
  EVP_Digest(input.data(), input.size(), digest.data(), nullptr, EVP_sha256(), nullptr);
  return hex(digest);
}

TEST_F(NodeTest, InnocenceArtifactsAreCheckedAgainstScopeAnchorAndForm) {
  start();
  const std::string auditor = "KRAKEN_DEPOSIT_AUDIT_2026", session = "SESSION_DEPOSIT_AUDIT_VSKR";
  const std::string filler = "56534b525f494e4e" + [] {
    std::string ee;
    for (int i = 0; i < 149992; ++i) ee += "ee";
    return ee;
  }();
  claim(kSender);
  const std::string root = tip()["state_root"];
  // As the wallet builds it, and as it asks for verification.
  const json artifact = {{"version", 1},
                         {"protocol", "Veskar-Stravine-Innocence-V1"},
                         {"statement",
                          {{"chain_anchor_hex", root},
                           {"association_set_root_hex", root},
                           {"scope_tag_hex", scope_tag(auditor, session)},
                           {"min_timestamp", 1700000000}}},
                         {"plonky3_stark_proof_hex", filler},
                         {"status", "PROVABLY_DISASSOCIATED_FROM_TAINTED_SETS"}};
  const json request = {{"artifact", artifact},
                        {"auditor_scope", {{"auditor_public_key_hex", auditor}, {"session_id", session}}},
                        {"approved_association_root_hex", root}};
  claim(kSender);  // the artifact's root is now an earlier one: still valid

  const Reply valid = post("/v1/compliance/verify", request);
  ASSERT_EQ(valid.status, 200) << valid.body;
  EXPECT_EQ(valid.as_json(), json({{"is_valid", true}, {"status", "PROVABLY_DISASSOCIATED_FROM_TAINTED_SETS"}}));

  const auto changed = [&](const json::json_pointer& at, json value) {
    json r = request;
    r[at] = std::move(value);
    return r;
  };
  const auto removed = [&](const json::json_pointer& parent, const char* key) {
    json r = request;
    r[parent].erase(key);
    return r;
  };
  const std::string other = hex(filled(0x31));
  const std::pair<json, std::string> cases[] = {
      {changed("/auditor_scope/session_id"_json_pointer, session + " "),
       "scope tag does not match the auditor and session"},
      {changed("/auditor_scope/auditor_public_key_hex"_json_pointer, "custom"),
       "scope tag does not match the auditor and session"},
      {changed("/artifact/plonky3_stark_proof_hex"_json_pointer, filler.substr(0, 299998)),
       "plonky3_stark_proof_hex is not in the expected form"},
      {changed("/artifact/plonky3_stark_proof_hex"_json_pointer, filler.substr(0, 299999) + "f"),
       "plonky3_stark_proof_hex is not in the expected form"},
      {changed("/artifact/version"_json_pointer, 2), "artifact version must be 1"},
      {changed("/artifact/protocol"_json_pointer, "V2"), "artifact protocol must be \"Veskar-Stravine-Innocence-V1\""},
      {changed("/artifact/status"_json_pointer, "CLEAN"),
       "artifact status must be \"PROVABLY_DISASSOCIATED_FROM_TAINTED_SETS\""},
      {changed("/artifact/statement/min_timestamp"_json_pointer, "soon"),
       "statement: Field min_timestamp must be an unsigned 64-bit integer"},
      {changed("/artifact/statement/chain_anchor_hex"_json_pointer, "zz"),
       "statement: Invalid chain_anchor_hex: expected 64 hexadecimal digits, got 2"},
      {changed("/artifact/statement/association_set_root_hex"_json_pointer, other),
       "association set root differs from the chain anchor"},
      {changed("/approved_association_root_hex"_json_pointer, other),
       "chain anchor is not the approved association root"},
      {changed("/artifact"_json_pointer, "text"), "artifact must be a JSON object"},
      {removed(""_json_pointer, "auditor_scope"), "auditor_scope must be a JSON object"},
      {removed("/artifact"_json_pointer, "statement"), "statement must be a JSON object"},
  };
  for (const auto& [body, reason] : cases) {
    const Reply reply = post("/v1/compliance/verify", body);
    EXPECT_EQ(reply.status, 200) << reason;
    EXPECT_EQ(reply.as_json(), json({{"is_valid", false}, {"status", "REJECTED: " + reason}}));
  }

  // A self-consistent artifact on a root this chain never had.
  json unknown = request;
  for (auto* at : {"/artifact/statement/chain_anchor_hex", "/artifact/statement/association_set_root_hex",
                   "/approved_association_root_hex"}) {
    unknown[json::json_pointer(at)] = other;
  }
  EXPECT_EQ(post("/v1/compliance/verify", unknown).as_json()["status"],
            "REJECTED: chain anchor is not a root this chain has had");

  const Reply broken = send("POST", "/v1/compliance/verify", "not json");
  EXPECT_EQ(broken.status, 400);
  EXPECT_EQ(broken.as_json()["is_valid"], false);
  EXPECT_TRUE(broken.as_json()["status"].get<std::string>().starts_with("REJECTED: Invalid JSON: "));
}

// A chain file the node may not write, in a folder it may write: the start stops at once
// with one line. Permission bits do not stop root, so as root the node runs as the
// unprivileged user "nobody" (through setpriv), for whom the file is read-only.
TEST_F(NodeTest, ChainFileThatCannotBeWrittenStopsTheStart) {
  const auto data = dir_.path() / "chain";
  start();
  claim(kSender);
  ASSERT_EQ(node_->stop(SIGTERM), 0);

  std::vector<std::string> launcher;
  namespace fs = std::filesystem;
  if (::geteuid() == 0) {
    launcher = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    if (run_devnet({"--help"}, dir_.path(), launcher).status != 0) {
      GTEST_SKIP() << "the user nobody cannot run the node from this build folder";
    }
    fs::permissions(dir_.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                     fs::perms::others_read | fs::perms::others_exec);
    ASSERT_EQ(::chown(data.c_str(), 65534, 65534), 0);  // the folder stays writable for the node
    for (const auto& entry : fs::directory_iterator(data)) ASSERT_EQ(::chown(entry.path().c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chown((data / "chain.sqlite3").c_str(), 0, 0), 0);
    fs::permissions(data / "chain.sqlite3",
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  } else {
    fs::permissions(data / "chain.sqlite3", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  }
  const ExitResult refused = run_devnet({"--port", "0", "--data-dir", data.string()}, dir_.path(), launcher);
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.out, "");  // never "listening"
  EXPECT_EQ(refused.err,
            "Error: chain file " + (data / "chain.sqlite3").string() + " cannot be written (it is read-only)\n");
}

TEST_F(NodeTest, CommandLineHelpErrorsSignalsAndDataFolderLock) {
  const ExitResult help = run_devnet({"--help"}, dir_.path());
  EXPECT_EQ(help.status, 0);
  for (const char* option :
       {"--host", "--port", "--data-dir", "--block-interval", "--faucet-amount", "--faucet-limit"}) {
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
  }
  const ExitResult unknown = run_devnet({"--verbose"}, dir_.path());
  EXPECT_EQ(unknown.status, 2);
  EXPECT_EQ(unknown.err, "Error: unknown option --verbose (see --help)\n");

  start();
  const ExitResult second = run_devnet({"--port", "0", "--data-dir", (dir_.path() / "chain").string()}, dir_.path());
  EXPECT_EQ(second.status, 1);
  EXPECT_NE(second.err.find("is in use by another node"), std::string::npos) << second.err;
  TempDir other;
  const ExitResult busy =
      run_devnet({"--port", std::to_string(node_->port()), "--data-dir", other.path().string()}, dir_.path());
  EXPECT_EQ(busy.status, 1);
  EXPECT_NE(busy.err.find("Error: cannot listen on 127.0.0.1:" + std::to_string(node_->port())), std::string::npos);

  for (int signal : {SIGTERM, SIGINT}) {
    get("/v1/chain/tip");  // leaves a keep-alive connection open
    EXPECT_EQ(node_->stop(signal), 0);
    EXPECT_NE(node_->log().find("stopped\n"), std::string::npos);
    start();
  }
}

}  // namespace
}  // namespace stravine::devnet
