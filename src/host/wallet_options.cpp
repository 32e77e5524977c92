#include "host/wallet_options.hpp"

namespace stravine::host {

WalletOptions parse_wallet_options(std::span<const char* const> arguments) {
  WalletOptions options;
  for (const char* argument : arguments) {
    const std::string_view text = argument != nullptr ? argument : "";
    if (text == "--automation") options.automation = true;
    if (text == "--developer-tools") options.developer_tools = true;
    if (text == "--help" || text == "-h") options.help = true;
  }
  return options;
}

std::string_view wallet_usage() noexcept {
  return "Usage: stravine-wallet [--developer-tools]\n"
         "Opens the Veskar Stravine wallet window.\n"
         "\n"
         "  --developer-tools  enable the web view's inspector (\"Inspect Element\" in the page's context\n"
         "                     menu, and WebKit's remote inspector); anyone at the keyboard can then\n"
         "                     read and change everything the wallet page holds, the master password\n"
         "                     as it is typed included. For development only.\n"
         "  --automation       let a WebDriver server (WebKitWebDriver) drive the window, as the app\n"
         "                     tests do\n"
         "  --help             print this text and exit\n"
         "\n"
         "Other arguments are ignored.\n";
}

}  // namespace stravine::host
