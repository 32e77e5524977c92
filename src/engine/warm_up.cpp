#include "engine/warm_up.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "codec/hex.hpp"
#include "crypto/secure_random.hpp"
#include "crypto/warm_up.hpp"
#include "engine/note_tree.hpp"
#include "engine/transfer_builder.hpp"

namespace stravine::engine {
namespace {

// Hex of n bytes from a fixed sequence: public filler that looks like the random values of a
// real request (mixed digits and letters, no repeats), so the parsing and encoding the warm-up
// runs take the branches a real request takes.
std::string filler_hex(std::uint32_t& state, std::size_t bytes) {
  std::vector<std::uint8_t> filler(bytes);
  for (std::uint8_t& byte : filler) {
    state = state * 1664525u + 1013904223u;
    byte = static_cast<std::uint8_t>(state >> 24);
  }
  return codec::hex_encode(filler);
}

// A request of the shape the wallet sends: a Merkle path of the chain's full depth (the node
// always answers with the whole path) and amounts of ordinary size. A smaller one leaves the
// first real request to grow the thread's heap and take page faults.
std::string warm_up_request(std::uint32_t state) {
  std::string body = R"({"seed_hex":")" + filler_hex(state, 32) +
                     R"(","input_value":250000000,"input_blinding_hex":")" + filler_hex(state, 32) +
                     R"(","spending_secret_hex":")" + filler_hex(state, 32) + R"(","recipient_address":"VSKR_)" +
                     filler_hex(state, 32) + R"(","amount":120000000,"fee":1000000,"anchor_hex":")" +
                     filler_hex(state, 32) + R"(","merkle_leaf_index":7,"merkle_siblings_hex":[)";
  for (std::size_t i = 0; i < kMerkleDepth; ++i) body += (i ? R"(,")" : R"(")") + filler_hex(state, 32) + '"';
  return body + "]}";
}

// Transfers the warm-up builds: the second and third find the allocator and the caches as the
// first left them, as every real request does.
constexpr std::uint32_t kWarmUpTransfers = 3;

}  // namespace

bool warm_up() noexcept {
  crypto::warm_up();
  try {
    bool built_all = true;
    for (std::uint32_t i = 0; i < kWarmUpTransfers; ++i) {
      const std::string body = warm_up_request(0x5eed0000u + i);
      // The thread's own secure generator, as a real request draws from: the transfers are
      // thrown away, so their randomness protects nothing.
      if (!create_transfer({reinterpret_cast<const std::uint8_t*>(body.data()), body.size()}, crypto::secure_random()))
        built_all = false;
    }
    return built_all;
  } catch (...) {
    return false;  // see the header
  }
}

}  // namespace stravine::engine
