#pragma once
// Amounts: the node stores atomic units; replies and options speak whole VSKR.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace stravine::devnet {

inline constexpr std::uint64_t kUnitsPerVskr = 100000000;
inline constexpr unsigned kVskrDecimals = 8;

// What the faucet grants per claim, and how many claims an address may make per hour,
// unless the command line says otherwise.
inline constexpr std::uint64_t kDefaultFaucetAmount = 100 * kUnitsPerVskr;
inline constexpr std::uint64_t kDefaultFaucetClaimsPerHour = 20;

// Exact decimal text of units / 10^8 as a JSON number: 100, 0.5, 0.00000001.
std::string whole_vskr_text(std::uint64_t units);

// Parses a positive decimal amount of whole VSKR ("100", "0.25") into units;
// at most 8 decimal places, no sign, no exponent.
std::expected<std::uint64_t, std::string> parse_whole_vskr(std::string_view text);

}  // namespace stravine::devnet
