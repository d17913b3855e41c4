#pragma once
// The per-user folders of the program. Local application data lives under
// $XDG_DATA_HOME/vexlo (default ~/.local/share/vexlo), roaming data such as
// settings under $XDG_CONFIG_HOME/vexlo (default ~/.config/vexlo), caches
// under $XDG_CACHE_HOME/vexlo (default ~/.cache/vexlo), sockets and locks
// under $XDG_RUNTIME_DIR/vexlo (falling back to the cache folder's "run").
//
// The environment is read on every call and nothing is cached. An XDG
// variable that is unset, empty or not absolute is ignored, as the XDG rules
// say. None of these create the folder.

#include <filesystem>

#include "vexlo/core/result.h"

namespace vexlo {

// Error code when no folder can be derived (HOME unset, empty or relative).
inline constexpr const char* kAppDataUnavailable = "APP_DATA_UNAVAILABLE";

Result<std::filesystem::path> local_app_data_dir();
Result<std::filesystem::path> roaming_app_data_dir();
Result<std::filesystem::path> cache_dir();
Result<std::filesystem::path> runtime_dir();

}  // namespace vexlo
