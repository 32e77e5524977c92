#pragma once
// Test support: signed tx_submit_request bodies, either built by the wallet's engine
// (create_transfer) or crafted from the engine's hash functions and a real MAYO-3
// signature for cases the engine refuses to build.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "devnet/merkle_tree.hpp"

namespace stravine::devnet::testing {

inline constexpr const char* kSeedHex = "5c1f0e7a9b3d2c4e6f8091a2b3c4d5e6f708192a3b4c5d6e7f8091a2b3c4d5e6";
// The wallet's fallback note secrets, as page/js/settings.js defines them (tests/devnet/CMakeLists.txt
// reads them from there).
inline constexpr const char* kInputBlindingHex = STRAVINE_PAGE_FALLBACK_INPUT_BLINDING_HEX;
inline constexpr const char* kSpendingSecretHex = STRAVINE_PAGE_FALLBACK_SPENDING_SECRET_HEX;
inline constexpr std::uint64_t kVskr = 100000000;

std::string hex(std::span<const std::uint8_t> bytes);
Hash32 hash_from_hex(std::string_view text);
Hash32 filled(std::uint8_t byte);

// The page form of an owner: "VSKR_" and 64 hex digits.
std::string page_address(const Hash32& owner);

struct EngineTransfer {
  std::uint64_t input_value = 100 * kVskr;
  std::string recipient;  // page address
  std::uint64_t amount = 60 * kVskr;
  std::uint64_t fee = 10 * kVskr;
  std::string anchor_hex;
  std::uint64_t leaf_index = 0;
  std::vector<std::string> siblings_hex;
  // Fixes the engine's randomness (output blinding, signature salt) when set.
  std::optional<std::uint8_t> random_byte;
};

// The engine's reply to /create-transfer (nullifier, output_commitment, tx_hash, tx_submit_request).
nlohmann::json create_transfer_with_engine(const EngineTransfer& transfer);

struct CraftedTransfer {
  std::uint64_t input_value = 100 * kVskr;
  Hash32 output_owner = {};
  std::uint64_t output_value = 60 * kVskr;
  Hash32 output_blinding = {};
  std::uint64_t fee = 10 * kVskr;
  std::uint64_t reserved = 0;
  Hash32 anchor = {};
  std::uint64_t leaf_index = 0;
  MerkleSiblings siblings = {};
};

// A tx_submit_request whose nullifier, commitment and signature are consistent with its parts.
nlohmann::json craft_submit_request(const CraftedTransfer& transfer);

}  // namespace stravine::devnet::testing
