#pragma once
// Where an export may write. One vetting for every road that writes an
// export (the agent's export.start, the editor page's own export): the
// path's form, its folder on a local disk outside any package and the
// program's protected folders, and what already stands at it. And the
// destinations a window was given: the file the person chose in its export
// chooser, a folder chosen for moment exports, a destination an agent's
// export named and the bridge vetted. A page writes only to those.
//
// A path here is "an absolute normalized local disk path": absolute, no "."
// or ".." part, no NUL; repeated and trailing "/" are accepted and rebuilt
// away. Folders are resolved with realpath, and one on a network or FUSE
// file system is not local.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "vexlo/core/result.h"

namespace vexlo::media {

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
// The path names a folder, links followed (a linked ~/Videos is a folder);
// where a link leads is checked afterwards on its resolved path.
bool is_directory(const std::string& path);
// Its resolved form (realpath), none when it cannot be resolved.
std::optional<std::string> final_path(const std::string& path);

// The folders no export may touch: the private media folders and the
// program's own data folders.
std::vector<std::string> protected_export_roots();

// A refusal of the vetting: the code is the token ("EXPORT_FORMAT_MISMATCH",
// …) and so is the message, except for the path's form, whose message is
// kExportPathForm.
inline constexpr const char* kExportPathFormCode = "EXPORT_DESTINATION_INVALID";
inline constexpr const char* kExportPathForm = "outputPath must be an absolute normalized local disk path";
inline constexpr std::size_t kMaxExportPathBytes = 4096;

struct VettedExportDestination {
  std::string output;       // the given path rebuilt
  std::string destination;  // the resolved folder joined with the file name
  bool exists = false;      // an entry other than a folder stands there
};

// The checks in order: the form, the extension against `format` ("mp4" or
// "gif", the extension lower-cased), a parent and a file name, the parent
// an existing folder (EXPORT_PARENT_MISSING) on a local disk
// (EXPORT_DESTINATION_NOT_LOCAL) outside any package
// (EXPORT_DESTINATION_IN_PACKAGE), the destination clear of `protected_roots`
// (EXPORT_DESTINATION_PROTECTED), then the entry itself, a link not
// followed: a folder is EXPORT_DESTINATION_IS_DIRECTORY, a failed look
// other than "nothing there" EXPORT_DESTINATION_UNAVAILABLE.
Result<VettedExportDestination> vet_export_destination(std::string_view output_path, std::string_view format,
                                                       const std::vector<std::string>& protected_roots);

// Who may replace a file that stands at a destination a window was given.
enum class ExportReplace {
  Never,          // the agent's export without overwrite
  WhenAgreed,     // the chooser's file, a moments folder: when the person said so in the page's question
  Always,         // the agent's export with overwrite
};

struct ExportDestinationGrant {
  std::string path;     // rebuilt: a file, or for `folder` the folder
  bool folder = false;  // any file directly inside it
  ExportReplace replace = ExportReplace::Never;
};

// The destinations given to each window in this run, newest first; a window
// keeps the last few. Not stored: a destination chosen in an earlier run is
// chosen again.
class ExportDestinations {
 public:
  static constexpr std::size_t kKeptPerWindow = 16;
  void give(std::string_view label, ExportDestinationGrant grant);
  // The newest grant of the window that covers `path` (rebuilt first).
  std::optional<ExportDestinationGrant> find(std::string_view label, std::string_view path) const;
  void forget_window(std::string_view label);

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::string, std::vector<ExportDestinationGrant>> windows_;
};

}  // namespace vexlo::media
