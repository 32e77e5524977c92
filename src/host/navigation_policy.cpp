#include "host/navigation_policy.hpp"

#include "host/scheme_handler.hpp"

#include <cctype>

namespace stravine::host {
namespace {

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  }
  return true;
}

// "stravine://localhost" exactly as the origin: no user, no port, no other host.
bool is_wallet_origin(std::string_view uri) {
  constexpr std::string_view origin = "stravine://localhost";
  return starts_with_ignoring_case(uri, origin) &&
         (uri.size() == origin.size() || std::string_view("/?#").find(uri[origin.size()]) != std::string_view::npos);
}

bool is_web_link(std::string_view uri) {
  return starts_with_ignoring_case(uri, "http://") || starts_with_ignoring_case(uri, "https://");
}

}  // namespace

NavigationVerdict decide_navigation(const NavigationRequest& request) {
  const std::string_view path = request_path(request.uri);
  if (!request.new_window && is_wallet_origin(request.uri) && !is_engine_route(path) && path != save_file_route) {
    return NavigationVerdict::load;
  }
  if (request.link_clicked && request.user_gesture && is_web_link(request.uri)) {
    return NavigationVerdict::open_in_browser;
  }
  return NavigationVerdict::refuse;
}

}  // namespace stravine::host
