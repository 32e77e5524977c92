// stravine-wallet: the desktop program. Without arguments it opens the wallet window; the single
// argument --automation is how a WebDriver server starts it for tests. Any other arguments are
// ignored.
#include "host/engine_thread.hpp"
#include "host/main_window.hpp"
#include "host/storage_paths.hpp"

#include <gtk/gtk.h>

#include <cstdio>
#include <string>
#include <string_view>

int main(int argc, char** argv) {
  using namespace stravine::host;
  const bool automation = argc == 2 && std::string_view{argv[1]} == "--automation";
  // The engine's own thread; its first job, beside the window's start, is the engine's warm-up
  // (OpenSSL's start-up and one throw-away transfer), so the first request costs no more than a
  // later one. Joined when main returns.
  EngineThread engine;

  // Our name for the window class (the desktop entry's StartupWMClass). Storage does not hang on
  // it: the web view's directories are set explicitly (storage_paths).
  g_set_prgname(std::string{application_name}.c_str());
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fputs("Error: cannot open a display for the window (no usable X11 or Wayland display)\n", stderr);
    return 1;
  }

  if (auto ran = run_main_window({.engine = &engine, .automation = automation}); !ran) {
    std::fprintf(stderr, "Error: %s\n", ran.error().c_str());
    return 1;
  }
  return 0;
}
