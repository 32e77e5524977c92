#pragma once
// The desktop program's command line. GTK-free, so tests read it directly.
#include <span>
#include <string_view>

namespace stravine::host {

struct WalletOptions {
  // Started by a WebDriver server for tests (see MainWindowOptions::automation).
  bool automation = false;
  // The web view's inspector: "Inspect Element", its shortcut and the remote inspector. Off
  // unless asked for, since whoever opens it can read and change everything the page holds.
  bool developer_tools = false;
  // Print the usage text and exit.
  bool help = false;
};

// Reads the arguments after the program name. Arguments it does not know are ignored.
WalletOptions parse_wallet_options(std::span<const char* const> arguments);

// What --help prints.
std::string_view wallet_usage() noexcept;

}  // namespace stravine::host
