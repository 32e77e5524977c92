// The /create-transfer request the engine benchmarks send: fixed, non-secret test values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace bench {

inline std::string hex_of(unsigned char byte, std::size_t n) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    out += digits[byte >> 4];
    out += digits[byte & 15];
  }
  return out;
}

inline const std::string kTransferBody =
    R"({"seed_hex":")" + hex_of(0x1f, 32) + R"(","input_value":300000000,"input_blinding_hex":")" + hex_of(0x2e, 32) +
    R"(","spending_secret_hex":")" + hex_of(0x3d, 32) + R"(","recipient_address":"VSKR_)" + hex_of(0x4c, 32) +
    R"(","amount":200000000,"fee":1000000,"anchor_hex":")" + hex_of(0x5b, 32) +
    R"(","merkle_leaf_index":3,"merkle_siblings_hex":[")" + hex_of(0x6a, 32) + R"(",")" + hex_of(0x79, 32) + R"("]})";

// The same transfer with a Merkle path of the chain's full depth (32 siblings), the shape of
// every request the wallet sends, since the node answers with the whole path.
inline const std::string kWalletTransferBody = [] {
  std::string body = R"({"seed_hex":")" + hex_of(0x1f, 32) + R"(","input_value":300000000,"input_blinding_hex":")" +
                     hex_of(0x2e, 32) + R"(","spending_secret_hex":")" + hex_of(0x3d, 32) +
                     R"(","recipient_address":"VSKR_)" + hex_of(0x4c, 32) +
                     R"(","amount":200000000,"fee":1000000,"anchor_hex":")" + hex_of(0x5b, 32) +
                     R"(","merkle_leaf_index":3,"merkle_siblings_hex":[)";
  for (int i = 0; i < 32; ++i) body += (i ? R"(,")" : R"(")") + hex_of(static_cast<unsigned char>(0x80 + i), 32) + '"';
  return body + "]}";
}();

inline std::span<const std::uint8_t> bytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace bench
