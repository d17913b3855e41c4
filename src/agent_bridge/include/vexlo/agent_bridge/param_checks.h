#pragma once
// The checks every native agent method shares. A path from an agent must be
// an "absolute normalized local disk path": absolute, no "." or ".." part,
// no NUL; repeated and trailing "/" are accepted and rebuilt away. Folders
// are resolved with realpath, and one on a network or FUSE file system is
// not local. Every refusal is "BAD_REQUEST" with the texts below.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vexlo/agent_bridge/bridge_error.h"
#include "vexlo/core/json.h"
#include "vexlo/media/export_destination.h"

namespace vexlo::agent_bridge {

inline constexpr std::size_t kMaxAgentPathBytes = media::kMaxExportPathBytes;
inline constexpr std::size_t kMaxAgentMediaPaths = 50;

// None, an identifier of 1..120 ASCII letters, digits and ". _ : -", or
// "operationId must be an identifier".
Result<std::optional<std::string>> read_operation_id(const json::Value& params);

// The path checks the agent's methods share with every export road
// (media/export_destination.h).
using media::final_path;
using media::is_directory;
using media::is_inside_package;
using media::is_local_disk_path;
using media::on_local_file_system;
using media::rebuilt_path;
using media::remote_file_system_type;

// "paths": 1..50 existing media files, rebuilt, duplicates dropped.
Result<std::vector<std::string>> read_media_paths(const json::Value& params);

// The folder under `key`, which must exist and resolve to a local folder
// outside any package, where `file_name` inside it touches no protected
// root; the result is the given path rebuilt.
Result<std::string> check_directory_param(const json::Value& params, std::string_view key,
                                          std::string_view file_name, const std::vector<std::string>& protected_roots);

// UTF-8 characters, not bytes.
std::size_t utf8_length(std::string_view text);
std::string utf8_prefix(std::string_view text, std::size_t characters);

}  // namespace vexlo::agent_bridge
