// stravine-wallet: the desktop program. Without arguments it opens the wallet window with the web
// view's developer tools off; --developer-tools turns them on, --automation is how a WebDriver
// server starts it for tests, --help prints the usage (wallet_options).
#include "host/engine_thread.hpp"
#include "host/main_window.hpp"
#include "host/storage_paths.hpp"
#include "host/wallet_options.hpp"

#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

namespace {

// WebKit starts its remote inspector when one of these names an address. Without the developer
// tools no inspector may listen; under --automation, WebKitWebDriver reaches the program through
// WEBKIT_INSPECTOR_SERVER, so that one stays.
void close_remote_inspector(const stravine::host::WalletOptions& options) {
  if (options.developer_tools) return;
  unsetenv("WEBKIT_INSPECTOR_HTTP_SERVER");
  if (!options.automation) unsetenv("WEBKIT_INSPECTOR_SERVER");
}

// The web view never composites with GL (its hardware acceleration policy is "never",
// main_window.cpp), so the program needs no GL of its own: without these GTK sets up GLX when it
// opens the display and WebKit sets up GL for its DMA-BUF renderer, which carries only
// composited frames (without a GPU, through Mesa's software GL: 5.5 MiB more after an unlock,
// docs/performance.md). Neither changes what is drawn. A value the user set wins.
void keep_gl_out_of_the_program() {
  g_setenv("GDK_GL", "disable", FALSE);
  g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace stravine::host;
  const WalletOptions options =
      parse_wallet_options(std::span<const char* const>{argv, static_cast<std::size_t>(argc)}.subspan(1));
  if (options.help) {
    const std::string_view usage = wallet_usage();
    std::fwrite(usage.data(), 1, usage.size(), stdout);
    return 0;
  }
  close_remote_inspector(options);
  keep_gl_out_of_the_program();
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

  const MainWindowOptions window_options{
      .engine = &engine, .automation = options.automation, .developer_tools = options.developer_tools};
  if (auto ran = run_main_window(window_options); !ran) {
    std::fprintf(stderr, "Error: %s\n", ran.error().c_str());
    return 1;
  }
  return 0;
}
