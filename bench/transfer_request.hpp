// The /create-transfer request the engine benchmarks send: fixed, non-secret test values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "codec/hex.hpp"

namespace bench {

inline std::string hex_of(std::uint8_t byte, std::size_t n) {
  return stravine::codec::hex_encode(std::vector<std::uint8_t>(n, byte));
}

inline const std::string kTransferBody =
    R"({"seed_hex":")" + hex_of(0x1f, 32) + R"(","input_value":300000000,"input_blinding_hex":")" + hex_of(0x2e, 32) +
    R"(","spending_secret_hex":")" + hex_of(0x3d, 32) + R"(","recipient_address":"VSKR_)" + hex_of(0x4c, 32) +
    R"(","amount":200000000,"fee":1000000,"anchor_hex":")" + hex_of(0x5b, 32) +
    R"(","merkle_leaf_index":3,"merkle_siblings_hex":[")" + hex_of(0x6a, 32) + R"(",")" + hex_of(0x79, 32) + R"("]})";

// A transfer of the shape the wallet sends: a Merkle path of the chain's full depth (32
// siblings; the node answers with the whole path) and values that look random, as real ones
// do. Each variant has its own blinding, secret, recipient, anchor, path and amounts (the seed,
// the wallet's one account, stays), since no two of the wallet's transfers carry the same.
inline std::string wallet_transfer_body(unsigned variant) {
  std::uint32_t state = 0x9e3779b9u * (variant + 1);
  const auto random_hex = [&](std::size_t n) {
    std::vector<std::uint8_t> filler(n);
    for (std::uint8_t& byte : filler) {
      state = state * 1664525u + 1013904223u;  // a fixed sequence: public filler, not randomness
      byte = static_cast<std::uint8_t>(state >> 24);
    }
    return stravine::codec::hex_encode(filler);
  };
  const unsigned amount = 150000000 + (variant % 97) * 1000003;
  std::string body = R"({"seed_hex":")" + hex_of(0x1f, 32) + R"(","input_value":300000000,"input_blinding_hex":")" +
                     random_hex(32) + R"(","spending_secret_hex":")" + random_hex(32) +
                     R"(","recipient_address":"VSKR_)" + random_hex(32) + R"(","amount":)" + std::to_string(amount) +
                     R"(,"fee":1000000,"anchor_hex":")" + random_hex(32) + R"(","merkle_leaf_index":)" +
                     std::to_string(3 + variant) + R"(,"merkle_siblings_hex":[)";
  for (int i = 0; i < 32; ++i) body += (i ? R"(,")" : R"(")") + random_hex(32) + '"';
  return body + "]}";
}

inline std::span<const std::uint8_t> bytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace bench
