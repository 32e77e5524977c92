/*
 * Reads the command line into an Options value and builds the help text. parse_options splits each
 * argument into a name and a value, checks the name against kValueOptions, and hands both to
 * apply, which converts the value, tests its range and stores it. The first error ends parsing
 * with a message for the user. Options that are not given keep the defaults of the struct, and an
 * option given twice keeps its last value.
 */
#include "devnet/options.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "devnet/amounts.hpp"

namespace stravine::devnet {
namespace {

// The options that take a value; --help is handled apart. A name added here needs its own branch
// in apply, whose final else would otherwise treat it as faucet-limit.
constexpr std::string_view kValueOptions[] = {"host",           "port",          "data-dir",
                                              "block-interval", "faucet-amount", "faucet-limit"};

// The whole text must be the number: "80x", "" and " 80" all give nothing, as does a value too
// large for T. For an unsigned T a minus sign is refused as well, so "-1" cannot wrap round to a
// huge count.
template <typename T>
std::optional<T> parse_number(std::string_view text) {
  T value{};
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::expected<void, std::string> apply(Options& options, std::string_view name, std::string_view value) {
  const auto bad = [&](std::string_view expected) {
    return std::unexpected("invalid value \"" + std::string(value) + "\" for --" + std::string(name) + ": expected " +
                           std::string(expected));
  };
  if (name == "host") {
    if (value.empty()) return bad("a host name or address");
    options.host = value;
  } else if (name == "port") {
    auto port = parse_number<int>(value);
    if (!port || *port < 0 || *port > 65535) return bad("a port number from 0 to 65535");
    options.port = *port;
  } else if (name == "data-dir") {
    if (value.empty()) return bad("a folder");
    options.data_dir = value;
  } else if (name == "block-interval") {
    auto seconds = parse_number<double>(value);
    // from_chars also reads "inf" and "nan" as doubles. NaN compares false with both bounds, so
    // the range test alone would let it through.
    if (!seconds || !std::isfinite(*seconds) || *seconds < 0.01 || *seconds > 86400) {
      return bad("seconds between 0.01 and 86400");
    }
    options.block_interval_seconds = *seconds;
  } else if (name == "faucet-amount") {
    auto units = parse_whole_vskr(value);
    if (!units) return bad("a positive amount of VSKR with at most 8 decimal places");
    options.faucet_amount = *units;
  } else {  // faucet-limit, the last of kValueOptions
    auto limit = parse_number<std::uint64_t>(value);
    // Zero passes and is stored as it is.
    if (!limit) return bad("a number of claims");
    options.faucet_limit_per_hour = *limit;
  }
  return {};
}

}  // namespace

std::expected<Options, std::string> parse_options(std::span<const char* const> args) {
  Options options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    if (arg == "--help" || arg == "-h") {
      // Parsing goes on after --help, so a bad argument later in the line is still reported as an
      // error.
      options.help = true;
      continue;
    }
    if (!arg.starts_with("--")) return std::unexpected("unexpected argument \"" + std::string(arg) + "\" (see --help)");
    arg.remove_prefix(2);
    const auto eq = arg.find('=');
    // Without "=", eq is npos and substr takes the whole argument. The split is at the first "=",
    // so "--data-dir=a=b" gives the name "data-dir" and the value "a=b".
    const std::string_view name = arg.substr(0, eq);
    if (std::find(std::begin(kValueOptions), std::end(kValueOptions), name) == std::end(kValueOptions)) {
      return std::unexpected("unknown option --" + std::string(name) + " (see --help)");
    }
    std::string_view value;
    if (eq != std::string_view::npos) {
      value = arg.substr(eq + 1);
    } else if (i + 1 < args.size()) {
      // Steps over the next argument too, so that the loop does not read the value as an option.
      value = args[++i];
    } else {
      return std::unexpected("option --" + std::string(name) + " needs a value");
    }
    if (auto r = apply(options, name, value); !r) return std::unexpected(r.error());
  }
  return options;
}

std::string default_data_dir() {
  // A relative XDG_DATA_HOME is ignored, as the XDG base directory rules ask; an empty HOME counts
  // as unset, since it would otherwise lead to a folder under the root.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') return std::string(xdg) + "/stravine-devnet";
  if (const char* home = std::getenv("HOME"); home && *home) return std::string(home) + "/.local/share/stravine-devnet";
  return "stravine-devnet-data";
}

// Built when called, so the data folder shown is the one this user's environment gives, and the
// faucet defaults come from the same constants as Options.
std::string usage_text() {
  return "Usage: stravine-devnet [options]\n"
         "Local development node for the Veskar Stravine wallet: serves the wallet's /v1 endpoints,\n"
         "verifies submitted transfers and keeps the chain in a SQLite database.\n"
         "\n"
         "Options:\n"
         "  --host HOST            address to listen on (default 127.0.0.1); on a loopback address\n"
         "                         only requests addressed to localhost or a loopback address\n"
         "                         are answered, on any other every client that reaches it is\n"
         "  --port PORT            port to listen on (default 8546; 0 picks a free port)\n"
         "  --data-dir DIR         folder of the chain database (default " +
         default_data_dir() +
         ")\n"
         "  --block-interval SECS  seconds between blocks, fractions allowed (default 5)\n"
         "  --faucet-amount VSKR   whole VSKR granted per faucet claim (default " +
         whole_vskr_text(kDefaultFaucetAmount) +
         ")\n"
         "  --faucet-limit N       faucet claims per address and hour (default " +
         std::to_string(kDefaultFaucetClaimsPerHour) +
         ")\n"
         "  --help                 show this text\n"
         "\n"
         "The first line on standard output is \"listening on HOST:PORT\"; one line per request\n"
         "goes to standard error. SIGINT or SIGTERM stops the node cleanly.\n";
}

}  // namespace stravine::devnet
