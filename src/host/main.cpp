// stravine-wallet: the desktop program. Without arguments it opens the wallet window; the single
// argument --automation is how a WebDriver server starts it for tests. Any other arguments are
// ignored.
#include "engine/warm_up.hpp"
#include "host/main_window.hpp"
#include "host/storage_paths.hpp"

#include <gtk/gtk.h>

#include <cstdio>
#include <string>
#include <string_view>

int main(int argc, char** argv) {
  using namespace stravine::host;
  const bool automation = argc == 2 && std::string_view{argv[1]} == "--automation";
  // OpenSSL's start-up and the engine's first run happen here, beside the window's start,
  // rather than in the first request; joined when main returns.
  const auto warming = stravine::engine::warm_up_in_background();

  // Our name for the window class (the desktop entry's StartupWMClass). Storage does not hang on
  // it: the web view's directories are set explicitly (storage_paths).
  g_set_prgname(std::string{application_name}.c_str());
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fputs("Error: cannot open a display for the window (no usable X11 or Wayland display)\n", stderr);
    return 1;
  }

  if (auto ran = run_main_window({.automation = automation}); !ran) {
    std::fprintf(stderr, "Error: %s\n", ran.error().c_str());
    return 1;
  }
  return 0;
}
