#pragma once
// The folder the update guardian runs from: made fresh in the user's
// temporary folder for one launch, filled with verified copies of the
// program image and the libraries it needs, and deleted exactly as it was
// filled: only when it holds the remembered files with their remembered
// identities. Any doubt leaves everything in place and records one
// "guardian-helper-cleanup-unconfirmed" event.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vexlo/core/error_text.h"
#include "vexlo/core/result.h"
#include "vexlo/core/unique_fd.h"

namespace vexlo::updater {

inline constexpr const char* kGuardianNonceFailed = "UPDATE_GUARDIAN_NONCE_FAILED";
inline constexpr const char* kGuardianTempInvalid = "UPDATE_GUARDIAN_TEMP_INVALID";
inline constexpr const char* kGuardianTempFailed = "UPDATE_GUARDIAN_TEMP_FAILED";
inline constexpr const char* kGuardianCleanupUncertain = "UPDATE_GUARDIAN_CLEANUP_UNCERTAIN";
inline constexpr const char* kGuardianCleanupRunning = "UPDATE_GUARDIAN_CLEANUP_RUNNING";
inline constexpr const char* kGuardianCopyFailed = "UPDATE_GUARDIAN_COPY_FAILED";
inline constexpr const char* kGuardianImageFailed = "UPDATE_GUARDIAN_IMAGE_FAILED";
inline constexpr const char* kGuardianCopyChanged = "UPDATE_GUARDIAN_COPY_CHANGED";

inline constexpr std::string_view kGuardianFolderPrefix = "vexlo-update-helper-";
inline constexpr std::string_view kGuardianImageName = "vexlo-update-guardian";
// Written by the committed program as its last act, read by the guardian.
inline constexpr std::string_view kExitReceiptName = "exit-receipt.json";

struct FileId {
  dev_t dev = 0;
  ino_t ino = 0;
  bool operator==(const FileId&) const = default;
};

// The image's name, or a shared library's file name ("lib….so…").
bool guardian_file_name_allowed(std::string_view name);

// $XDG_RUNTIME_DIR, else $TMPDIR, else /tmp: the first absolute folder that
// exists and whose file system lets programs run.
std::optional<std::filesystem::path> guardian_temp_base();

class GuardianFolder {
 public:
  static Result<GuardianFolder> create(const std::filesystem::path& temp, std::string_view nonce);
  GuardianFolder(GuardianFolder&&) = default;
  GuardianFolder& operator=(GuardianFolder&&) = default;
  // The release: an unused folder is cleaned, and a failed clean-up is
  // recorded; a folder in use is only let go.
  ~GuardianFolder();

  // A verified copy (SHA-256 of what was read equals that of the copy read
  // back), mode 0700 for the image and 0600 for a library; the copy stays
  // open for reading.
  Result<void> copy_in(const std::filesystem::path& source, std::string_view name);
  Result<void> clean();

  void set_in_use(bool in_use) { in_use_ = in_use; }
  bool in_use() const { return in_use_; }
  bool removed() const { return !dir_.valid(); }
  const std::filesystem::path& path() const { return path_; }
  void close_copies() { held_.clear(); }

 private:
  GuardianFolder() = default;
  std::filesystem::path path_;
  fs::UniqueFd dir_;
  FileId dir_id_;
  std::map<std::string, FileId> record_;
  std::vector<fs::UniqueFd> held_;
  bool in_use_ = false;
};

// The guardian's own end: removes its folder when it holds only the image,
// the listed libraries and the exit receipt, each a plain file with one
// link; anything else leaves the folder and records the event.
void remove_own_guardian_folder(const std::filesystem::path& folder);

void record_guardian_cleanup_unconfirmed();

}  // namespace vexlo::updater
