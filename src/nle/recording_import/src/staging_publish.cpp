/*
 * Assembles a package under a temporary folder and moves it to its final name in one step:
 * create_staging_root makes the folder, the caller fills it and passes its path to
 * rename_with_sharing_retry. StagingRoot owns the folder meanwhile and deletes it on destruction
 * unless it was published. Both move operations empty the source, so two objects never clean up
 * the same path.
 */
#include "vexlo/nle/recording_import/staging_publish.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <system_error>
#include <thread>

#include "vexlo/core/file_at.h"
#include "vexlo/core/io_error.h"
#include "vexlo/nle/packages/package_create.h"
#include "vexlo/platform/files.h"

namespace vexlo::nle::recording_import {

using vexlo::nle::packages::create_recording_staging_root;

namespace {

bool path_absent(const std::filesystem::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) != 0 && errno == ENOENT;
}

Error rename_error(int err) {
  // A non-empty folder in the way is reported by some file systems as
  // ENOTEMPTY; either way the destination exists.
  if (err == EEXIST || err == ENOTEMPTY) return make_error(io::kAlreadyExists, io::errno_text(err));
  return make_error(io::from_errno(err).code, io::errno_text(err));
}

}  // namespace

StagingRoot::StagingRoot(StagingRoot&& other) noexcept
    : path_(std::move(other.path_)), published_(other.published_) {
  // A moved-from path has unspecified contents; once cleared, release() does nothing for the
  // source and cannot delete the folder now owned here.
  other.path_.clear();
}

StagingRoot& StagingRoot::operator=(StagingRoot&& other) noexcept {
  if (this != &other) {
    // Deletes the folder held so far unless it was published. Without the self-assignment test
    // this would delete the very folder being kept.
    release();
    path_ = std::move(other.path_);
    published_ = other.published_;
    other.path_.clear();
  }
  return *this;
}

StagingRoot::~StagingRoot() { release(); }

void StagingRoot::release() {
  if (path_.empty() || published_) return;
  // The destructor comes through here, so a failed removal is swallowed rather than thrown.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
  path_.clear();
}

Result<StagingRoot> create_staging_root(const std::filesystem::path& target) {
  VX_ASSIGN_OR_RETURN(std::filesystem::path path, create_recording_staging_root(target));
  return StagingRoot(std::move(path));
}

Status rename_with_sharing_retry(const std::filesystem::path& from, const std::filesystem::path& to) {
  const std::filesystem::path from_parent = from.parent_path().empty() ? "." : from.parent_path();
  const std::filesystem::path to_parent = to.parent_path().empty() ? "." : to.parent_path();
  VX_ASSIGN_OR_RETURN(fs::UniqueFd from_dir, fs::open_dir(from_parent));
  VX_ASSIGN_OR_RETURN(fs::UniqueFd to_dir, fs::open_dir(to_parent));
  const std::string from_name = from.filename().string();
  const std::string to_name = to.filename().string();
  int err = 0;
  // One try before each pause plus a last one: three pauses would give four attempts, and at i = 3
  // the loop breaks before indexing past the pauses.
  const int attempts = static_cast<int>(std::size(kRenamePauseMs)) + 1;
  for (int i = 0; i < attempts; ++i) {
    const Status renamed = platform::rename_no_replace_at(from_dir.get(), from_name, to_dir.get(), to_name);
    if (renamed.ok()) {
      // The package is in place now; a folder flush that fails cannot undo
      // that, and reporting it as a failed publication would be false.
      (void)fs::sync_fd(to_dir.get());
      if (from_parent != to_parent) (void)fs::sync_fd(from_dir.get());
      return ok_status();
    }
    err = platform::system_error_number(renamed.error());
    // Only EBUSY with nothing at the destination earns another try. A dangling link there counts
    // as present, as does a failed lstat other than ENOENT.
    if (i + 1 == attempts || err != EBUSY || !path_absent(to)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(kRenamePauseMs[i]));
  }
  return rename_error(err);
}

}  // namespace vexlo::nle::recording_import
