#include "devnet/node_api.hpp"

#include <chrono>
#include <exception>
#include <utility>
#include <vector>

#include "codec/hex.hpp"
#include "codec/json_writer.hpp"
#include "crypto/secure_random.hpp"
#include "devnet/amounts.hpp"
#include "devnet/innocence.hpp"
#include "devnet/json_input.hpp"
#include "devnet/submit_request.hpp"
#include "engine/account_keys.hpp"

namespace stravine::devnet {
namespace {

using codec::JsonWriter;

constexpr std::string_view kProofPrefix = "/v1/chain/proof/commitment/";

ApiReply json_reply(int status, std::string body) { return {status, "application/json", std::move(body), {}}; }

// Texts that echo input (a path, a key) may hold invalid UTF-8: the writer replaces it.
ApiReply json_error(int status, std::string message) {
  std::string body;
  JsonWriter(body).begin_object().key("error").string(message).end_object();
  ApiReply reply = json_reply(status, std::move(body));
  reply.refusal = std::move(message);
  return reply;
}

int status_of(Refusal::Kind kind) {
  switch (kind) {
    case Refusal::Kind::invalid:
      return 400;
    case Refusal::Kind::not_found:
      return 404;
    case Refusal::Kind::conflict:
      return 409;
    case Refusal::Kind::rate_limited:
      return 429;
    case Refusal::Kind::internal:
      return 500;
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

std::string hex(std::span<const std::uint8_t> bytes) { return codec::hex_encode(bytes); }

// "VSKR_" followed by 64 hexadecimal digits (either case): the owner's 32 bytes.
std::expected<Hash32, std::string> read_address(const JsonObject& body) {
  auto text = body.string("address");
  if (!text) return std::unexpected(text.error());
  Hash32 owner{};
  const auto digits = engine::address_digits(*text);
  if (!digits || !codec::hex_decode_exact(*digits, owner)) {
    return std::unexpected("Invalid address: expected \"VSKR_\" followed by 64 hexadecimal digits");
  }
  return owner;
}

// A note as scan and faucet replies show it; values in whole VSKR, as exact decimals.
void write_note(JsonWriter& out, const Hash32& commitment, std::uint64_t leaf_index, const std::int64_t* timestamp,
                const Hash32& tx_hash, std::uint64_t value) {
  out.begin_object().key("commitment_hex").hex(commitment).key("leaf_index").u64(leaf_index);
  if (timestamp) out.key("timestamp").u64(static_cast<std::uint64_t>(*timestamp));
  out.key("tx_hash").hex(tx_hash).key("value").decimal(value, kVskrDecimals).end_object();
}

}  // namespace

std::int64_t unix_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

NodeApi::NodeApi(Chain& chain, NodeSettings settings, std::function<std::int64_t()> clock)
    : chain_(chain), settings_(settings), clock_(std::move(clock)) {}

ApiReply NodeApi::handle(std::string_view method, std::string_view path, std::string_view body,
                         std::size_t body_spare) {
  struct Route {
    std::string_view method;
    std::string_view path;
    bool prefix;
  };
  static constexpr Route kRoutes[] = {
      {"GET", "/v1/chain/tip", false},
      {"POST", "/v1/wallet/notes/scan", false},
      {"GET", kProofPrefix, true},
      {"POST", "/v1/tx/submit", false},
      {"POST", "/v1/faucet/claim", false},
      {"POST", "/v1/compliance/verify", false},
      {"POST", "/v1/wallet/notes/status", false},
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
    if (path == "/v1/tx/submit") return submit(body, body_spare);
    if (path == "/v1/faucet/claim") return faucet(body);
    if (path == "/v1/wallet/notes/status") return note_status(body);
    return verify(body);
  } catch (const std::exception& e) {
    // Ordinary input never gets here; this keeps a resource failure from ending the node.
    return json_error(500, std::string("Internal error: ") + e.what());
  }
}

ApiReply NodeApi::tip() {
  const ChainTip tip = chain_.tip();
  // Wallets poll the tip all the time, and it changes only with a block or a note: each
  // thread keeps the last tip it wrote with its reply, which depends on nothing else.
  struct Written {
    std::uint64_t height = 0, note_count = 0;
    std::int64_t timestamp = 0;
    Hash32 previous_tip_hash{}, state_root{}, tip_hash{};
    std::string body;
    bool same(const ChainTip& t) const {
      return !body.empty() && height == t.block.height && note_count == t.note_count &&
             timestamp == t.block.timestamp && previous_tip_hash == t.block.previous_tip_hash &&
             state_root == t.state_root && tip_hash == t.block.tip_hash;
    }
  };
  thread_local Written last;
  if (last.same(tip)) return json_reply(200, last.body);
  std::string body;
  JsonWriter(body)
      .begin_object()
      .key("height")
      .u64(tip.block.height)
      .key("note_count")
      .u64(tip.note_count)
      .key("previous_tip_hash")
      .hex(tip.block.previous_tip_hash)
      .key("state_root")
      .hex(tip.state_root)
      .key("timestamp")
      .u64(static_cast<std::uint64_t>(tip.block.timestamp))
      .key("tip_hash")
      .hex(tip.block.tip_hash)
      .end_object();
  last = {tip.block.height,
          tip.note_count,
          tip.block.timestamp,
          tip.block.previous_tip_hash,
          tip.state_root,
          tip.block.tip_hash,
          body};
  return json_reply(200, std::move(body));
}

ApiReply NodeApi::scan(std::string_view text) {
  auto body = parse_json_object(text);
  if (!body) return json_error(400, body.error());
  auto owner = read_address(*body);
  if (!owner) return json_error(400, owner.error());
  auto notes = chain_.unspent_notes(*owner);
  if (!notes) return json_error(status_of(notes.error().kind), notes.error().reason);
  std::string out;
  JsonWriter writer(out);
  writer.begin_object().key("notes").begin_array();
  for (const StoredNote& note : *notes) {
    write_note(writer, note.commitment, note.leaf_index, &note.created_at, note.tx_hash, note.value);
  }
  writer.end_array().end_object();
  return json_reply(200, std::move(out));
}

ApiReply NodeApi::proof(std::string_view commitment_text) {
  Hash32 commitment{};
  if (auto r = codec::hex_decode_exact(commitment_text, commitment); !r) {
    return json_error(400, "Invalid commitment: " + r.error());
  }
  const auto proof = chain_.proof(commitment);
  if (!proof) return json_error(404, "Unknown commitment: " + hex(commitment));
  std::string out;
  JsonWriter writer(out);
  writer.begin_object()
      .key("anchor")
      .hex(proof->anchor)
      .key("commitment_hex")
      .hex(commitment)
      .key("leaf_index")
      .u64(proof->leaf_index)
      .key("siblings")
      .begin_array();
  for (const Hash32& sibling : proof->siblings) writer.hex(sibling);
  writer.end_array().end_object();
  return json_reply(200, std::move(out));
}

ApiReply NodeApi::submit(std::string_view body, std::size_t spare) {
  auto request = parse_submit_request(body, spare);
  if (!request) return text_refusal(400, request.error());
  auto checked = check_submit_request(*request);
  if (!checked) return text_refusal(400, checked.error());
  auto accepted = chain_.accept_transfer(*checked, clock_());
  if (!accepted) return text_refusal(status_of(accepted.error().kind), accepted.error().reason);
  std::string out;
  JsonWriter(out)
      .begin_object()
      .key("leaf_index")
      .u64(accepted->leaf_index)
      .key("output_commitment_hex")
      .hex(accepted->commitment)
      .key("state_root")
      .hex(accepted->state_root)
      .key("status")
      .string("accepted")
      .key("tx_hash")
      .hex(accepted->tx_hash)
      .end_object();
  return json_reply(200, std::move(out));
}

ApiReply NodeApi::faucet(std::string_view text) {
  auto body = parse_json_object(text);
  if (!body) return json_error(400, body.error());
  auto owner = read_address(*body);
  if (!owner) return json_error(400, owner.error());
  // The grant is the node's configured amount; a requested amount is only type-checked.
  if (const auto amount = body->find("amount"); amount && !amount->is_number()) {
    return json_error(400, "Field amount must be a number");
  }
  crypto::SecretArray<32> blinding;
  crypto::secure_random().fill(blinding.span());
  auto note =
      chain_.claim_faucet(*owner, settings_.faucet_amount, blinding.span(), settings_.faucet_limit_per_hour, clock_());
  if (!note) return json_error(status_of(note.error().kind), note.error().reason);
  std::string out;
  JsonWriter writer(out);
  write_note(writer, note->commitment, note->leaf_index, nullptr, note->tx_hash, note->value);
  return json_reply(200, std::move(out));
}

ApiReply NodeApi::verify(std::string_view text) {
  const auto verdict_reply = [](const std::string* error, bool is_valid, const std::string& status) {
    std::string out;
    JsonWriter writer(out);
    writer.begin_object();
    if (error) writer.key("error").string(*error);
    writer.key("is_valid").boolean(is_valid).key("status").string(status).end_object();
    return out;
  };
  auto body = parse_json_object(text);
  if (!body) {
    ApiReply reply = json_reply(400, verdict_reply(&body.error(), false, "REJECTED: " + body.error()));
    reply.refusal = body.error();
    return reply;
  }
  const InnocenceVerdict verdict =
      verify_innocence(*body, [&](const Hash32& root) { return chain_.is_known_root(root); });
  ApiReply reply = json_reply(200, verdict_reply(nullptr, verdict.is_valid, verdict.status));
  if (!verdict.is_valid) reply.refusal = verdict.status;
  return reply;
}

// Answers for every commitment asked about, in the order asked: a page can match its
// notes to the reply by position and check that nothing was added or left out.
ApiReply NodeApi::note_status(std::string_view text) {
  auto body = parse_json_object(text);
  if (!body) return json_error(400, body.error());
  auto list = body->array("commitments");
  if (!list) return json_error(400, list.error());
  // simdjson counts up to 0xFFFFFF entries exactly, more than a 1 MiB body can hold.
  if (const std::size_t count = list->size(); count > kMaxStatusCommitments) {
    return json_error(413, "Too many commitments: at most " + std::to_string(kMaxStatusCommitments) +
                               " per request, got " + std::to_string(count));
  }
  std::vector<Hash32> commitments(list->size());
  for (std::size_t i = 0; const auto entry : *list) {
    const auto name = [i] { return "commitments[" + std::to_string(i) + "]"; };
    std::string_view digits;
    if (entry.get_string().get(digits)) return json_error(400, "Field " + name() + " must be a string");
    if (auto r = codec::hex_decode_exact(digits, commitments[i++]); !r) {
      return json_error(400, "Invalid " + name() + ": " + r.error());
    }
  }
  const std::vector<NoteStatus> statuses = chain_.note_statuses(commitments);
  std::string out;
  JsonWriter writer(out);
  writer.begin_object().key("statuses").begin_array();
  for (std::size_t i = 0; i < commitments.size(); ++i) {
    writer.begin_object().key("commitment_hex").hex(commitments[i]);
    switch (statuses[i].state) {
      case NoteStatus::State::unspent:
        writer.key("status").string("unspent");
        break;
      case NoteStatus::State::spent:
        writer.key("spent_by_tx_hash").hex(statuses[i].spent_by).key("status").string("spent");
        break;
      case NoteStatus::State::unknown:
        writer.key("status").string("unknown");
        break;
    }
    writer.end_object();
  }
  writer.end_array().end_object();
  return json_reply(200, std::move(out));
}

}  // namespace stravine::devnet
