#pragma once
// What the web view may show: the wallet page and nothing else. GTK-free, so tests call it
// directly; main_window applies it to every navigation and new-window request of the view.
#include <string_view>

namespace stravine::host {

enum class NavigationVerdict {
  load,             // the wallet page: the view loads it
  refuse,           // everything else: nothing is loaded, in the view or anywhere
  open_in_browser,  // refused in the view, handed to the desktop's default browser instead
};

struct NavigationRequest {
  std::string_view uri;       // as the web view resolved it
  bool new_window = false;    // window.open, target="_blank"
  bool link_clicked = false;  // the navigation type is a followed link
  bool user_gesture = false;  // the user clicked (or pressed a key) for it
};

// Only stravine://localhost pages load, in the view itself and never for a new window; an
// engine route or the save route is no page to show. An http(s) link the user clicked on purpose goes to the
// desktop's browser; nothing else (location changes, forms, scripts' windows, dropped links
// and files, other schemes) goes anywhere.
NavigationVerdict decide_navigation(const NavigationRequest& request);

}  // namespace stravine::host
