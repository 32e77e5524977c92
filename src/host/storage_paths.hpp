#pragma once
// Where the web view keeps the page's local storage and its caches. Fixed to our application
// name so the stored vault survives restarts whatever the executable file is called.
#include <string>
#include <string_view>

namespace stravine::host {

// Program name (g_set_prgname, X11 WM_CLASS) and the folder name under the XDG homes.
inline constexpr std::string_view application_name = "veskar-stravine";

struct StoragePaths {
  std::string data_dir;   // $XDG_DATA_HOME/veskar-stravine: local storage, IndexedDB, cookies
  std::string cache_dir;  // $XDG_CACHE_HOME/veskar-stravine: HTTP and code caches
};

// Reads the XDG homes as GLib resolves them (environment, then ~/.local/share and ~/.cache).
StoragePaths default_storage_paths();

}  // namespace stravine::host
