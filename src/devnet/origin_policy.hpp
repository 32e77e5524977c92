#pragma once
// Who may drive the node. Bound to a loopback address it serves only requests whose Host
// names this computer, so that a web page from elsewhere (a DNS-rebinding name included)
// cannot reach it through the developer's browser.
#include <string_view>

namespace stravine::devnet {

// "localhost", 127.0.0.0/8 or ::1.
bool is_loopback_host(std::string_view host);

// A Host header value ("name" or "name:port", "[v6]" or "[v6]:port") whose name is a
// loopback address or "localhost" (any letter case).
bool host_header_names_loopback(std::string_view value);

}  // namespace stravine::devnet
