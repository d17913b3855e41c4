/*
 * Works out the per-user folders for data, configuration, cache and runtime files. Each lookup
 * tries its XDG variable first and falls back to a folder under HOME, so HOME is read, and can
 * fail the call, only when that variable is unusable. Paths are only put together here; nothing is
 * created or checked on disk.
 */
#include "vexlo/core/app_paths.h"

#include <cstdlib>
#include <string>

namespace vexlo {
namespace {

constexpr const char* kAppFolder = "vexlo";

// An XDG variable counts only when it holds an absolute path.
const char* absolute_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || value[0] != '/') return nullptr;
  return value;
}

Result<std::filesystem::path> home_dir() {
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] == '\0')
    return Error{kAppDataUnavailable, "The home folder is not set (HOME is empty)"};
  if (home[0] != '/')
    return Error{kAppDataUnavailable, std::string("The home folder is not an absolute path: ") + home};
  return std::filesystem::path(home);
}

Result<std::filesystem::path> xdg_dir(const char* variable, const char* home_relative) {
  // XDG_DATA_HOME=/srv/d gives /srv/d/vexlo; when it is unset or relative and HOME is /home/u, the
  // result is /home/u/.local/share/vexlo.
  if (const char* value = absolute_env(variable)) return std::filesystem::path(value) / kAppFolder;
  VX_ASSIGN_OR_RETURN(std::filesystem::path home, home_dir());
  return home / home_relative / kAppFolder;
}

}  // namespace

Result<std::filesystem::path> local_app_data_dir() { return xdg_dir("XDG_DATA_HOME", ".local/share"); }
Result<std::filesystem::path> roaming_app_data_dir() { return xdg_dir("XDG_CONFIG_HOME", ".config"); }
Result<std::filesystem::path> cache_dir() { return xdg_dir("XDG_CACHE_HOME", ".cache"); }

Result<std::filesystem::path> runtime_dir() {
  if (const char* value = absolute_env("XDG_RUNTIME_DIR")) return std::filesystem::path(value) / kAppFolder;
  VX_ASSIGN_OR_RETURN(std::filesystem::path cache, cache_dir());
  // The cache path already ends in the app folder, so only "run" is added.
  return cache / "run";
}

}  // namespace vexlo
