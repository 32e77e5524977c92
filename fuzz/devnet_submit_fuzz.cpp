// Drives the node's transaction submission with arbitrary bodies against a fresh chain
// holding one faucet note (leaf 0), so that the seed corpus's valid transfer reaches the
// chain checks and the durable write. Besides crashes and sanitizer reports it checks the
// reply contract: 200 with JSON, or a 400/409 refusal of exactly one line of text.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <nlohmann/json.hpp>

#include "devnet/chain.hpp"
#include "devnet/node_api.hpp"

namespace {

using namespace stravine::devnet;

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto chain = fresh_chain();
  NodeApi api(*chain, NodeSettings{}, [] { return kNow; });
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  const ApiReply reply = api.handle("POST", "/v1/tx/submit", body);
  if (reply.status == 200) {
    const auto json = nlohmann::json::parse(reply.body);
    require(json.at("tx_hash").get<std::string>().size() == 64);
    require(chain->tip().note_count == 2);
  } else {
    require(reply.status == 400 || reply.status == 409);
    require(reply.content_type.starts_with("text/plain"));
    require(!reply.body.empty() && reply.body.find('\n') == reply.body.size() - 1);
    for (char c : reply.body.substr(0, reply.body.size() - 1)) require(static_cast<unsigned char>(c) >= 0x20);
    require(chain->tip().note_count == 1);
  }
  return 0;
}
