#include "devnet/node_api.hpp"

#include <chrono>
#include <exception>
#include <utility>

#include <nlohmann/json.hpp>

#include "crypto/secure_random.hpp"
#include "devnet/amounts.hpp"
#include "devnet/innocence.hpp"
#include "devnet/json_input.hpp"
#include "devnet/submit_request.hpp"
#include "engine/hex.hpp"

namespace stravine::devnet {
namespace {

using nlohmann::json;

constexpr std::string_view kProofPrefix = "/v1/chain/proof/commitment/";

// Texts that echo input (a path, a key) may hold invalid UTF-8: replace it rather than throw.
ApiReply json_reply(int status, const json& body) {
  return {status, "application/json", body.dump(-1, ' ', false, json::error_handler_t::replace), {}};
}

ApiReply json_error(int status, std::string message) {
  ApiReply reply = json_reply(status, json{{"error", message}});
  reply.refusal = std::move(message);
  return reply;
}

int status_of(Refusal::Kind kind) {
  switch (kind) {
    case Refusal::Kind::invalid: return 400;
    case Refusal::Kind::not_found: return 404;
    case Refusal::Kind::conflict: return 409;
    case Refusal::Kind::rate_limited: return 429;
    case Refusal::Kind::internal: return 500;
  }
  return 500;
}

// A refused submit answers one line of plain text, which the wallet shows as it is.
ApiReply text_refusal(int status, std::string reason) {
  for (char& c : reason) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  }
  return {status, "text/plain; charset=utf-8", reason + "\n", reason};
}

std::string hex(std::span<const std::uint8_t> bytes) { return engine::hex_encode(bytes); }

// "VSKR_" followed by 64 hexadecimal digits (either case): the owner's 32 bytes.
std::expected<Hash32, std::string> read_address(const json& body) {
  auto text = string_member(body, "address");
  if (!text) return std::unexpected(text.error());
  Hash32 owner{};
  if (text->size() != 69 || !text->starts_with("VSKR_") || !decode_hex_exact(text->substr(5), owner)) {
    return std::unexpected("Invalid address: expected \"VSKR_\" followed by 64 hexadecimal digits");
  }
  return owner;
}

// Whole VSKR go out as exact decimal JSON numbers, so these replies are written by hand;
// every other member is an integer or hexadecimal text, which needs no escaping.
std::string note_json(const StoredNote& note) {
  return "{\"commitment_hex\":\"" + hex(note.commitment) + "\",\"leaf_index\":" + std::to_string(note.leaf_index) +
         ",\"timestamp\":" + std::to_string(note.created_at) + ",\"tx_hash\":\"" + hex(note.tx_hash) +
         "\",\"value\":" + whole_vskr_text(note.value) + "}";
}

}  // namespace

std::int64_t unix_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

NodeApi::NodeApi(Chain& chain, NodeSettings settings, std::function<std::int64_t()> clock)
    : chain_(chain), settings_(settings), clock_(std::move(clock)) {}

ApiReply NodeApi::handle(std::string_view method, std::string_view path, std::string_view body) {
  struct Route {
    std::string_view method;
    std::string_view path;
    bool prefix;
  };
  static constexpr Route kRoutes[] = {
      {"GET", "/v1/chain/tip", false},          {"POST", "/v1/wallet/notes/scan", false},
      {"GET", kProofPrefix, true},              {"POST", "/v1/tx/submit", false},
      {"POST", "/v1/faucet/claim", false},      {"POST", "/v1/compliance/verify", false},
  };
  const Route* route = nullptr;
  for (const Route& r : kRoutes) {
    if (r.prefix ? path.starts_with(r.path) : path == r.path) route = &r;
  }
  if (!route) return json_error(404, "Not found: " + std::string(path));
  if (method != route->method) return json_error(405, "Method not allowed: use " + std::string(route->method));
  try {
    if (route->prefix) return proof(path.substr(kProofPrefix.size()));
    if (path == "/v1/chain/tip") return tip();
    if (path == "/v1/wallet/notes/scan") return scan(body);
    if (path == "/v1/tx/submit") return submit(body);
    if (path == "/v1/faucet/claim") return faucet(body);
    return verify(body);
  } catch (const std::exception& e) {
    // Ordinary input never gets here; this keeps a resource failure from ending the node.
    return json_error(500, std::string("Internal error: ") + e.what());
  }
}

ApiReply NodeApi::tip() {
  const ChainTip tip = chain_.tip();
  return json_reply(200, json{{"height", tip.block.height},
                              {"note_count", tip.note_count},
                              {"state_root", hex(tip.state_root)},
                              {"tip_hash", hex(tip.block.tip_hash)},
                              {"previous_tip_hash", hex(tip.block.previous_tip_hash)},
                              {"timestamp", tip.block.timestamp}});
}

ApiReply NodeApi::scan(std::string_view text) {
  auto body = parse_json_object(text);
  if (!body) return json_error(400, body.error());
  auto owner = read_address(*body);
  if (!owner) return json_error(400, owner.error());
  auto notes = chain_.unspent_notes(*owner);
  if (!notes) return json_error(status_of(notes.error().kind), notes.error().reason);
  std::string out = "{\"notes\":[";
  for (std::size_t i = 0; i < notes->size(); ++i) {
    if (i > 0) out += ',';
    out += note_json((*notes)[i]);
  }
  out += "]}";
  return {200, "application/json", std::move(out), {}};
}

ApiReply NodeApi::proof(std::string_view commitment_text) {
  Hash32 commitment{};
  if (auto r = decode_hex_exact(commitment_text, commitment); !r) return json_error(400, "Invalid commitment: " + r.error());
  const auto proof = chain_.proof(commitment);
  if (!proof) return json_error(404, "Unknown commitment: " + hex(commitment));
  json siblings = json::array();
  for (const Hash32& sibling : proof->siblings) siblings.push_back(hex(sibling));
  return json_reply(200, json{{"anchor", hex(proof->anchor)},
                              {"commitment_hex", hex(commitment)},
                              {"leaf_index", proof->leaf_index},
                              {"siblings", std::move(siblings)}});
}

ApiReply NodeApi::submit(std::string_view body) {
  auto request = parse_submit_request(body);
  if (!request) return text_refusal(400, request.error());
  auto checked = check_submit_request(*request);
  if (!checked) return text_refusal(400, checked.error());
  auto accepted = chain_.accept_transfer(*checked, clock_());
  if (!accepted) return text_refusal(status_of(accepted.error().kind), accepted.error().reason);
  return json_reply(200, json{{"status", "accepted"},
                              {"tx_hash", hex(accepted->tx_hash)},
                              {"leaf_index", accepted->leaf_index},
                              {"output_commitment_hex", hex(accepted->commitment)},
                              {"state_root", hex(accepted->state_root)}});
}

ApiReply NodeApi::faucet(std::string_view text) {
  auto body = parse_json_object(text);
  if (!body) return json_error(400, body.error());
  auto owner = read_address(*body);
  if (!owner) return json_error(400, owner.error());
  // The grant is the node's configured amount; a requested amount is only type-checked.
  if (const auto amount = body->find("amount"); amount != body->end() && !amount->is_number()) {
    return json_error(400, "Field amount must be a number");
  }
  crypto::SecretArray<32> blinding;
  crypto::secure_random().fill(blinding.span());
  auto note = chain_.claim_faucet(*owner, settings_.faucet_amount, blinding.span(), settings_.faucet_limit_per_hour,
                                  clock_());
  if (!note) return json_error(status_of(note.error().kind), note.error().reason);
  std::string out = "{\"commitment_hex\":\"" + hex(note->commitment) +
                    "\",\"leaf_index\":" + std::to_string(note->leaf_index) + ",\"tx_hash\":\"" + hex(note->tx_hash) +
                    "\",\"value\":" + whole_vskr_text(note->value) + "}";
  return {200, "application/json", std::move(out), {}};
}

ApiReply NodeApi::verify(std::string_view text) {
  auto body = parse_json_object(text);
  if (!body) {
    ApiReply reply = json_reply(400, json{{"error", body.error()}, {"is_valid", false}, {"status", "REJECTED: " + body.error()}});
    reply.refusal = body.error();
    return reply;
  }
  const InnocenceVerdict verdict = verify_innocence(*body, [&](const Hash32& root) { return chain_.is_known_root(root); });
  ApiReply reply = json_reply(200, json{{"is_valid", verdict.is_valid}, {"status", verdict.status}});
  if (!verdict.is_valid) reply.refusal = verdict.status;
  return reply;
}

}  // namespace stravine::devnet
