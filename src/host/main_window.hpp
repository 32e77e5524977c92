#pragma once
// The wallet's one window: a WebKit web view on stravine://localhost that fills it. The view
// shows that page only (navigation_policy); it opens no other browsing window and downloads
// nothing (a file the page saves goes where the user chooses in the save dialog).
#include <expected>
#include <string>

#include "host/engine_thread.hpp"

namespace stravine::host {

inline constexpr const char* window_title = "Veskar Stravine — Post-Quantum Shielded Wallet & Telemetry Workbench";
inline constexpr const char* start_url = "stravine://localhost";

struct MainWindowOptions {
  // Where the page's engine requests run (webkit_scheme_adapter); must outlive the window.
  EngineThread* engine = nullptr;
  // Started by a WebDriver server: the view is handed to its automation session, script
  // dialogs reach the WebDriver client, and closing the view from it closes the window.
  bool automation = false;
  // The web view's inspector (the context menu's "Inspect Element"); off by default.
  bool developer_tools = false;
};

// Opens the window and runs the GTK main loop on the calling (main) thread until the window
// closes. GTK must be initialised. Fails when the web view cannot start: its web process
// ends before the first page has loaded.
std::expected<void, std::string> run_main_window(const MainWindowOptions& options);

}  // namespace stravine::host
