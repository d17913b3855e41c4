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

namespace vexlo::agent_bridge {

inline constexpr std::size_t kMaxAgentPathBytes = 4096;
inline constexpr std::size_t kMaxAgentMediaPaths = 50;

// None, an identifier of 1..120 ASCII letters, digits and ". _ : -", or
// "operationId must be an identifier".
Result<std::optional<std::string>> read_operation_id(const json::Value& params);

bool is_local_disk_path(std::string_view text);
// The path from its own parts: "/" and the non-empty parts joined by "/".
std::string rebuilt_path(std::string_view text);
// The path or one of its ancestors is a package: its extension is "vexlo"
// in any letter case.
bool is_inside_package(std::string_view path);
// Network and FUSE file systems (NFS, SMB/CIFS, FUSE, 9p, AFS) by their
// type number (platform::file_system_type).
bool remote_file_system_type(std::int64_t type);
// The file system under `path` is none of those (false when it cannot be asked).
bool on_local_file_system(const std::string& path);

// "paths": 1..50 existing media files, rebuilt, duplicates dropped.
Result<std::vector<std::string>> read_media_paths(const json::Value& params);

// The path names a folder, links followed (a linked ~/Videos is a folder);
// where a link leads is checked afterwards on its resolved path.
bool is_directory(const std::string& path);

// The folder under `key`, which must exist and resolve to a local folder
// outside any package, where `file_name` inside it touches no protected
// root; the result is the given path rebuilt.
Result<std::string> check_directory_param(const json::Value& params, std::string_view key,
                                          std::string_view file_name, const std::vector<std::string>& protected_roots);

// Its resolved form (realpath), none when it cannot be resolved.
std::optional<std::string> final_path(const std::string& path);

// UTF-8 characters, not bytes.
std::size_t utf8_length(std::string_view text);
std::string utf8_prefix(std::string_view text, std::size_t characters);

}  // namespace vexlo::agent_bridge
