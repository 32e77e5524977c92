#include "devnet/origin_policy.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cctype>

namespace stravine::devnet {

bool is_loopback_host(std::string_view host) {
  // Asked for every request: compared and converted without allocating or the C locale.
  constexpr std::string_view kLocalhost = "localhost";
  if (host.size() == kLocalhost.size() && std::equal(host.begin(), host.end(), kLocalhost.begin(), [](char a, char b) {
        return (a >= 'A' && a <= 'Z' ? static_cast<char>(a + ('a' - 'A')) : a) == b;
      })) {
    return true;
  }
  char text[INET6_ADDRSTRLEN + 1];
  // Longer than any address literal, or cut short by a NUL: not an address.
  if (host.size() >= sizeof text || host.find('\0') != std::string_view::npos) return false;
  std::copy(host.begin(), host.end(), text);
  text[host.size()] = '\0';
  in_addr v4{};
  if (inet_pton(AF_INET, text, &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (inet_pton(AF_INET6, text, &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6);
  return false;
}

bool host_header_names_loopback(std::string_view value) {
  std::string_view name = value;
  std::string_view port;
  if (value.starts_with('[')) {
    const auto close = value.find(']');
    if (close == std::string_view::npos) return false;
    name = value.substr(1, close - 1);
    const std::string_view rest = value.substr(close + 1);
    if (!rest.empty()) {
      if (!rest.starts_with(':')) return false;
      port = rest.substr(1);
      if (port.empty()) return false;
    }
    // Only an IPv6 literal may stand in brackets.
    if (name.find(':') == std::string_view::npos) return false;
  } else {
    const auto colon = value.find(':');
    if (colon != std::string_view::npos) {
      name = value.substr(0, colon);
      port = value.substr(colon + 1);
      if (port.empty()) return false;
    }
    if (name.find(':') != std::string_view::npos) return false;
  }
  if (port.size() > 5 || !std::all_of(port.begin(), port.end(), [](unsigned char c) { return std::isdigit(c); })) {
    return false;
  }
  return !name.empty() && is_loopback_host(name);
}

}  // namespace stravine::devnet
