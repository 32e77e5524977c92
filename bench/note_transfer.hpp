// The transfer the node benchmarks have the wallet's engine build: one faucet note of 100 VSKR
// spent whole, 60 to a fixed recipient and a fee of 10, against the chain's proof of that note.
// Fixed, non-secret test values.
#pragma once

#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <string>

#include "engine/transfer_builder.hpp"

namespace bench {

// The engine's tx_submit_request for the note at `leaf_index` under `anchor_hex` (`siblings_hex`
// its Merkle path), sent by the account of `seed_hex`, or the engine's refusal.
inline std::expected<nlohmann::json, std::string> note_transfer_request(const std::string& seed_hex,
                                                                        const nlohmann::json& anchor_hex,
                                                                        const nlohmann::json& leaf_index,
                                                                        const nlohmann::json& siblings_hex) {
  const std::string params = nlohmann::json{
      {"seed_hex", seed_hex},
      {"input_value", 100 * 100000000ULL},
      {"input_blinding_hex", std::string(64, '7')},
      {"spending_secret_hex", std::string(64, 'e')},
      {"recipient_address", "VSKR_" + std::string(64, 'b')},
      {"amount", 60 * 100000000ULL},
      {"fee", 10 * 100000000ULL},
      {"anchor_hex", anchor_hex},
      {"merkle_leaf_index", leaf_index},
      {"merkle_siblings_hex",
       siblings_hex}}.dump();
  auto reply = stravine::engine::create_transfer({reinterpret_cast<const std::uint8_t*>(params.data()), params.size()});
  if (!reply) return std::unexpected(reply.error());
  return nlohmann::json::parse(*reply)["tx_submit_request"];
}

}  // namespace bench
