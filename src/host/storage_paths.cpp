#include "host/storage_paths.hpp"

#include <glib.h>

#include <memory>

namespace stravine::host {

namespace {

std::string under(const char* base) {
  const std::string name{application_name};
  std::unique_ptr<char, decltype(&g_free)> path{g_build_filename(base, name.c_str(), nullptr), &g_free};
  return path.get();
}

}  // namespace

StoragePaths default_storage_paths() { return {under(g_get_user_data_dir()), under(g_get_user_cache_dir())}; }

}  // namespace stravine::host
