#pragma once
// Path rules of the media subsystem, on text alone (no file system access):
// containment, the private folders that grants refuse, and which files inside
// an editor package count as package media.
//
// Paths compare exactly: these file systems are case sensitive, so folding
// letter case would let "Private" stand in for "private" or make two
// different files one.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vexlo/core/result.h"
#include "vexlo/media/media_types.h"

namespace vexlo::media {

// The comparison form: repeated "/" collapsed, trailing "/" dropped ("/"
// itself stays). "." and ".." are kept as they are.
std::string normalized_media_path(std::string_view path);

// `name` inside the folder `dir`, with one "/" between them.
std::string join_media_path(std::string_view dir, std::string_view name);

// `path` is `root` or lies below it, component by component.
bool media_path_within(std::string_view path, std::string_view root);
bool media_path_overlaps_any(std::string_view path, const std::vector<std::string>& roots);

// Folders no grant or package may reach: a local agent tool's folder and the
// program's own update folder, under the home, roaming and local data
// folders (each only when it can be named).
std::vector<std::string> private_media_roots();

// MEDIA_GRANT_PRIVATE for a path inside the grant store's own folder or with
// a ".codex" component anywhere.
Status deny_private_media_path(std::string_view path, std::string_view grant_store_folder);

// Components of `path` below `root` (none when it does not lie below it).
std::optional<std::vector<std::string>> relative_components(std::string_view root, std::string_view path);

// The package asset path rule: which package files are media, and of which
// kind, for the asset's kind text ("image", "video", "webcam", "audio",
// "caption", "telemetry"). Names compare exactly, as the program writes them.
std::optional<MediaKind> classify_package_media_path(std::string_view root, std::string_view path,
                                                     std::string_view kind);

// The package asset content rule for clipboard images ("assets/clipboard-*.png"):
// one link only (MEDIA_HARDLINK_DENIED) and a PNG signature
// (MEDIA_TYPE_DENIED); MEDIA_FILE_UNAVAILABLE when the facts cannot be read.
// Other paths pass unchecked. Reads with pread: the descriptor's position
// stays where it was.
Status check_clipboard_png_asset(std::string_view root, std::string_view path, int fd);

}  // namespace vexlo::media
