// Drives the node's request reader and its transaction submission with arbitrary bodies.
//
// The reader (json_input.hpp) is checked against nlohmann's parser as an independent
// oracle: both must agree on whether a body is one JSON object without duplicate keys
// within the nesting limit, and on every value it holds (types and numbers exactly).
//
// The submission runs against a chain holding one faucet note (leaf 0), so that the
// seed corpus's valid transfer reaches the chain checks and the durable write. Besides
// crashes and sanitizer reports it checks the reply contract: 200 with JSON, or a 400/409
// refusal of exactly one line of text.
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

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

// Owner 0xab..ab, 100 VSKR, blinding 0x07..07: the note the seed transfer spends.
std::unique_ptr<Chain> fresh_chain() {
  auto storage = Storage::open(":memory:");
  require(storage.has_value());
  auto chain = Chain::open(std::move(*storage), kNow);
  require(chain.has_value());
  Hash32 owner, blinding;
  owner.fill(0xab);
  blinding.fill(0x07);
  require((*chain)->claim_faucet(owner, 100 * 100000000ULL, blinding, 20, kNow).has_value());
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

void check_reader(std::string_view body) {
  const Oracle expected = oracle(body);
  const auto ours = parse_json_object(body);
  // nlohmann reads an integer beyond 64 bits as a float; the reader refuses it (no member
  // of any request is such a number), so those bodies are compared only where both read.
  const bool big_integer = expected.parsed && !ours && ours.error().find("number") != std::string::npos;
  if (big_integer) return;
  // nlohmann takes a NUL byte for the end of its input; JSON allows none anywhere.
  const bool nul = body.find('\0') != std::string_view::npos;
  const bool accept =
      !nul && expected.parsed && expected.object && !expected.duplicate && expected.depth <= kMaxJsonDepth;
  require(ours.has_value() == accept);
  if (!accept) {
    require(ours.error().starts_with("Invalid JSON: "));
    return;
  }
  require(same_object(ours->raw(), expected.value));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  check_reader(body);

  // A refusal changes nothing, so the chain is built anew only after an acceptance.
  static std::unique_ptr<Chain> chain = fresh_chain();
  NodeApi api(*chain, NodeSettings{}, [] { return kNow; });
  const ApiReply reply = api.handle("POST", "/v1/tx/submit", body);
  if (reply.status == 200) {
    const auto json = nlohmann::json::parse(reply.body);
    require(json.at("tx_hash").get<std::string>().size() == 64);
    require(chain->tip().note_count == 2);
    chain = fresh_chain();
  } else {
    require(reply.status == 400 || reply.status == 409);
    require(reply.content_type.starts_with("text/plain"));
    require(!reply.body.empty() && reply.body.find('\n') == reply.body.size() - 1);
    for (char c : reply.body.substr(0, reply.body.size() - 1)) require(static_cast<unsigned char>(c) >= 0x20);
    require(chain->tip().note_count == 1);
  }
  return 0;
}
