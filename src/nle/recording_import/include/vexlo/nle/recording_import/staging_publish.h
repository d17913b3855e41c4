#pragma once
// The staging folder a new package is assembled in, and the one rename that
// publishes it. The rename never replaces: a plain rename on Linux would
// swallow an empty folder at the package path, so it uses RENAME_NOREPLACE
// and fails where the file system cannot promise that.

#include <filesystem>
#include <string>

#include "vexlo/core/result.h"

namespace vexlo::nle::recording_import {

inline constexpr std::string_view kRecordingPackageExists = "NLE recording package already exists";

// Owns a staging folder: released unpublished, the folder goes with
// everything in it (best effort, errors ignored).
class StagingRoot {
 public:
  StagingRoot() = default;
  explicit StagingRoot(std::filesystem::path path) : path_(std::move(path)) {}
  StagingRoot(StagingRoot&& other) noexcept;
  StagingRoot& operator=(StagingRoot&& other) noexcept;
  StagingRoot(const StagingRoot&) = delete;
  StagingRoot& operator=(const StagingRoot&) = delete;
  ~StagingRoot();

  const std::filesystem::path& path() const { return path_; }
  bool published() const { return published_; }
  void mark_published() { published_ = true; }

 private:
  void release();
  std::filesystem::path path_;
  bool published_ = false;
};

Result<StagingRoot> create_staging_root(const std::filesystem::path& target);

// The pauses between attempts: 10, 20, 40, 80, 160 ms, then 250 ms six times.
inline constexpr int kRenamePauseMs[] = {10, 20, 40, 80, 160, 250, 250, 250, 250, 250, 250};

// Renames `from` onto `to`, which must not exist, then flushes the folder.
// Retried through the pause table only while the kernel answers EBUSY (a
// mount point or a folder in use) and `to` is still absent. The error keeps
// the system's text with its number; EEXIST/ENOTEMPTY come back as
// kAlreadyExists.
Status rename_with_sharing_retry(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace vexlo::nle::recording_import
