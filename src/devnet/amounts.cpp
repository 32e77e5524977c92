#include "devnet/amounts.hpp"

#include <limits>

#include "codec/json_writer.hpp"

namespace stravine::devnet {

std::string whole_vskr_text(std::uint64_t units) {
  std::string text;
  codec::append_exact_decimal(text, units, kVskrDecimals);
  return text;
}

std::expected<std::uint64_t, std::string> parse_whole_vskr(std::string_view text) {
  const auto invalid = [&] {
    return std::unexpected("invalid amount \"" + std::string(text) +
                           "\": expected a positive number of VSKR with at most 8 decimal places");
  };
  const std::size_t dot = text.find('.');
  const std::string_view whole = text.substr(0, dot);
  const std::string_view fraction = dot == std::string_view::npos ? std::string_view{} : text.substr(dot + 1);
  if (whole.empty() || fraction.size() > 8 || (dot != std::string_view::npos && fraction.empty())) return invalid();
  std::uint64_t units = 0;
  const auto add_digit = [&](char c) {
    if (c < '0' || c > '9' || units > (std::numeric_limits<std::uint64_t>::max() - 9) / 10) return false;
    units = units * 10 + static_cast<std::uint64_t>(c - '0');
    return true;
  };
  for (char c : whole) {
    if (!add_digit(c)) return invalid();
  }
  for (std::size_t i = 0; i < 8; ++i) {
    if (!add_digit(i < fraction.size() ? fraction[i] : '0')) return invalid();
  }
  if (units == 0) return invalid();
  return units;
}

}  // namespace stravine::devnet
