#pragma once
// Paths that a page may hand us for a file on this machine's own disks.

#include <string>
#include <string_view>

namespace vexlo::fs {

// True for valid UTF-8 text of at most 4096 bytes without NUL that is an
// absolute path with no "." or ".." part, outside /proc, /sys and /dev, and
// whose nearest existing folder lies on a local file system (network and
// user-space file systems such as NFS, CIFS and FUSE are refused: reading
// them can hang or change under us). Repeated and final "/" do not matter.
bool is_absolute_local_path(std::string_view text);

// The path's parts joined by single "/", with a leading "/"; repeated and
// final separators dropped. For text that is_absolute_local_path accepts.
std::string normalize_absolute_path(std::string_view text);

}  // namespace vexlo::fs
