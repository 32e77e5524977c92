#pragma once
// Command line of stravine-devnet.
#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "devnet/amounts.hpp"

namespace stravine::devnet {

struct Options {
  std::string host = "127.0.0.1";
  int port = 8546;       // 0 picks a free port
  std::string data_dir;  // empty: the default folder (default_data_dir)
  double block_interval_seconds = 5.0;
  std::uint64_t faucet_amount = kDefaultFaucetAmount;  // atomic units, given in whole VSKR
  std::uint64_t faucet_limit_per_hour = kDefaultFaucetClaimsPerHour;
  bool help = false;
};

// Accepts "--name value" and "--name=value"; args excludes the program name.
std::expected<Options, std::string> parse_options(std::span<const char* const> args);

// $XDG_DATA_HOME/stravine-devnet, else ~/.local/share/stravine-devnet, else ./stravine-devnet-data.
std::string default_data_dir();

std::string usage_text();

}  // namespace stravine::devnet
