// Drives the node's request reader, its transaction submission and its note status
// lookup with arbitrary bodies.
//
// The reader (json_input.hpp) is checked against nlohmann's parser as an independent
// oracle: both must agree on whether a body is one JSON object without duplicate keys
// within the nesting limit, and on every value it holds (types and numbers exactly).
//
// Both run against a chain of three notes: leaf 0, a faucet note the seed corpus's valid
// transfer spends, so that it reaches the chain checks and the durable write; leaf 1, a
// faucet note already spent by transfer 5e..5e; leaf 2, that transfer's output 22..22.
// Besides crashes and sanitizer reports it checks the reply contracts. Submit: 200 with
// JSON, or a 400/409 refusal of exactly one line of text. Note status: 200 with one entry
// per commitment asked, in order, each what the harness knows of that note; or a JSON
// error, 413 exactly when the list holds more than 1000 entries, 400 only for a body that
// is not a list of at most 1000 texts of 64 hex digits. A status request changes nothing.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "codec/hex.hpp"
#include "devnet/chain.hpp"
#include "devnet/json_input.hpp"
#include "devnet/node_api.hpp"

namespace {

using namespace stravine::devnet;
using nlohmann::json;

void require(bool condition) {
  if (!condition) std::abort();
}

constexpr std::int64_t kNow = 1700000000;

Hash32 filled(std::uint8_t byte) {
  Hash32 h;
  h.fill(byte);
  return h;
}

const Hash32 kSpender = filled(0x5e);
const Hash32 kSpentOutput = filled(0x22);
constexpr std::uint64_t kNotesAtStart = 3;

// The fresh chain's notes by status (the same in every fresh chain).
struct KnownNotes {
  std::vector<Hash32> unspent;
  Hash32 spent{};
};
KnownNotes known;

// Owner 0xab..ab, 100 VSKR each: blinding 0x07..07 for leaf 0 (the note the seed transfer
// spends), 0x08..08 for leaf 1 (spent here by transfer kSpender into kSpentOutput).
std::unique_ptr<Chain> fresh_chain() {
  auto storage = Storage::open(":memory:");
  require(storage.has_value());
  auto chain = Chain::open(std::move(*storage), kNow);
  require(chain.has_value());
  const Hash32 owner = filled(0xab);
  const auto first = (*chain)->claim_faucet(owner, 100 * 100000000ULL, filled(0x07), 20, kNow);
  require(first.has_value());
  const auto spent = (*chain)->claim_faucet(owner, 100 * 100000000ULL, filled(0x08), 20, kNow);
  require(spent.has_value());
  const auto proof = (*chain)->proof(spent->commitment);
  CheckedTransfer transfer;
  transfer.tx_hash = kSpender;
  transfer.anchor = proof->anchor;
  transfer.nullifier = filled(0x11);
  transfer.output_commitment = kSpentOutput;
  transfer.output_owner = owner;
  transfer.output_value = 60 * 100000000ULL;
  transfer.input_value = 100 * 100000000ULL;
  transfer.leaf_index = proof->leaf_index;
  transfer.siblings = proof->siblings;
  require((*chain)->accept_transfer(transfer, kNow).has_value());
  require((*chain)->tip().note_count == kNotesAtStart);
  known = {{first->commitment, kSpentOutput}, spent->commitment};
  return std::move(*chain);
}

struct Oracle {
  bool parsed = false;     // nlohmann read one JSON value
  bool object = false;     // ... and it is an object
  bool duplicate = false;  // some object holds a key twice
  std::size_t depth = 0;   // deepest nesting of objects and arrays
  json value;
};

Oracle oracle(std::string_view body) {
  Oracle out;
  std::vector<std::vector<std::string>> open;
  std::size_t depth = 0;
  const json::parser_callback_t watch = [&](int, json::parse_event_t event, json& parsed) {
    using Event = json::parse_event_t;
    if (event == Event::object_start || event == Event::array_start) {
      out.depth = std::max(out.depth, ++depth);
      if (event == Event::object_start) open.emplace_back();
    } else if (event == Event::object_end || event == Event::array_end) {
      --depth;
      if (event == Event::object_end) open.pop_back();
    } else if (event == Event::key) {
      const std::string key = parsed.get<std::string>();
      for (const std::string& seen : open.back()) out.duplicate |= seen == key;
      open.back().push_back(key);
    }
    return true;
  };
  try {
    out.value = json::parse(body, watch);
    out.parsed = true;
    out.object = out.value.is_object();
  } catch (const json::exception&) {
  }
  return out;
}

bool same(const simdjson::dom::element& ours, const json& theirs);

bool same_object(const simdjson::dom::object& object, const json& theirs) {
  if (!theirs.is_object() || object.size() != theirs.size()) return false;
  for (const auto field : object) {
    const auto it = theirs.find(std::string(field.key));
    if (it == theirs.end() || !same(field.value, *it)) return false;
  }
  return true;
}

// The same value exactly: same kinds (an integer is not a float), same numbers.
bool same(const simdjson::dom::element& ours, const json& theirs) {
  using simdjson::dom::element_type;
  switch (ours.type()) {
    case element_type::OBJECT: {
      simdjson::dom::object object;
      return !ours.get_object().get(object) && same_object(object, theirs);
    }
    case element_type::ARRAY: {
      if (!theirs.is_array()) return false;
      simdjson::dom::array array;
      if (ours.get_array().get(array)) return false;
      std::size_t i = 0;
      for (const auto entry : array) {
        if (i >= theirs.size() || !same(entry, theirs[i++])) return false;
      }
      return i == theirs.size();
    }
    case element_type::STRING:
      return theirs.is_string() && ours.get_string().value_unsafe() == theirs.get_ref<const std::string&>();
    case element_type::INT64:
      return theirs.is_number_integer() && !theirs.is_number_unsigned()
                 ? ours.get_int64().value_unsafe() == theirs.get<std::int64_t>()
                 : theirs.is_number_unsigned() && ours.get_int64().value_unsafe() >= 0 &&
                       static_cast<std::uint64_t>(ours.get_int64().value_unsafe()) == theirs.get<std::uint64_t>();
    case element_type::UINT64:
      return theirs.is_number_unsigned() && ours.get_uint64().value_unsafe() == theirs.get<std::uint64_t>();
    case element_type::DOUBLE:
      return theirs.is_number_float() && ours.get_double().value_unsafe() == theirs.get<double>();
    case element_type::BOOL:
      return theirs.is_boolean() && ours.get_bool().value_unsafe() == theirs.get<bool>();
    case element_type::NULL_VALUE:
      return theirs.is_null();
  }
  return false;
}

// The body as the reader accepted it, or nothing when it refused it.
std::optional<json> check_reader(std::string_view body) {
  const Oracle expected = oracle(body);
  const auto ours = parse_json_object(body);
  // nlohmann reads an integer beyond 64 bits as a float; the reader refuses it (no member
  // of any request is such a number), so those bodies are compared only where both read.
  const bool big_integer = expected.parsed && !ours && ours.error().find("number") != std::string::npos;
  if (big_integer) return std::nullopt;
  // nlohmann takes a NUL byte for the end of its input; JSON allows none anywhere.
  const bool nul = body.find('\0') != std::string_view::npos;
  const bool accept =
      !nul && expected.parsed && expected.object && !expected.duplicate && expected.depth <= kMaxJsonDepth;
  require(ours.has_value() == accept);
  if (!accept) {
    require(ours.error().starts_with("Invalid JSON: "));
    return std::nullopt;
  }
  require(same_object(ours->raw(), expected.value));
  return expected.value;
}

bool is_commitment_text(const json& entry) {
  if (!entry.is_string()) return false;
  const std::string& text = entry.get_ref<const std::string&>();
  return text.size() == 64 &&
         std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isxdigit(c) != 0; });
}

// What the harness knows of the note with these (lower-case) digits.
json expected_status(const std::string& digits) {
  using stravine::codec::hex_encode;
  if (digits == hex_encode(known.spent)) {
    return {{"commitment_hex", digits}, {"spent_by_tx_hash", hex_encode(kSpender)}, {"status", "spent"}};
  }
  const bool unspent = std::any_of(known.unspent.begin(), known.unspent.end(),
                                   [&](const Hash32& commitment) { return hex_encode(commitment) == digits; });
  return {{"commitment_hex", digits}, {"status", unspent ? "unspent" : "unknown"}};
}

void check_status(NodeApi& api, std::string_view body, const std::optional<json>& accepted) {
  const ApiReply reply = api.handle("POST", "/v1/wallet/notes/status", body);
  require(reply.content_type == "application/json");
  const json out = json::parse(reply.body);
  const json* list = accepted && accepted->contains("commitments") ? &accepted->at("commitments") : nullptr;
  const bool is_list = list && list->is_array();
  const bool valid =
      is_list && list->size() <= kMaxStatusCommitments && std::all_of(list->begin(), list->end(), is_commitment_text);
  if (reply.status != 200) {
    require(out.is_object() && out.size() == 1 && out.at("error").is_string());
    require(reply.status == (is_list && list->size() > kMaxStatusCommitments ? 413 : 400));
    require(!valid);
    return;
  }
  require(valid);
  require(out.is_object() && out.size() == 1);
  const json& statuses = out.at("statuses");
  require(statuses.is_array() && statuses.size() == list->size());
  for (std::size_t i = 0; i < list->size(); ++i) {
    std::string digits = (*list)[i].get<std::string>();
    for (char& c : digits) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    require(statuses[i] == expected_status(digits));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  const std::optional<json> accepted = check_reader(body);

  // A refusal changes nothing, so the chain is built anew only after an acceptance.
  static std::unique_ptr<Chain> chain = fresh_chain();
  NodeApi api(*chain, NodeSettings{}, [] { return kNow; });
  check_status(api, body, accepted);
  require(chain->tip().note_count == kNotesAtStart);

  const ApiReply reply = api.handle("POST", "/v1/tx/submit", body);
  if (reply.status == 200) {
    const auto json = nlohmann::json::parse(reply.body);
    require(json.at("tx_hash").get<std::string>().size() == 64);
    require(chain->tip().note_count == kNotesAtStart + 1);
    chain = fresh_chain();
  } else {
    require(reply.status == 400 || reply.status == 409);
    require(reply.content_type.starts_with("text/plain"));
    require(!reply.body.empty() && reply.body.find('\n') == reply.body.size() - 1);
    for (char c : reply.body.substr(0, reply.body.size() - 1)) require(static_cast<unsigned char>(c) >= 0x20);
    require(chain->tip().note_count == kNotesAtStart);
  }
  return 0;
}
