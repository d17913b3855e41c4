#pragma once
// The private folders of HTML renders: under a profile folder, one session
// folder per live browser session, marked by a held lock on its ".lock", with
// the browser's user data ("udf-<i>") and the copies of the pages it loads
// ("site-<n>"). A folder whose lock nobody holds was left by a session that
// ended without removing it, and the next session opened there removes it.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "vexlo/core/result.h"
#include "vexlo/core/unique_fd.h"
#include "vexlo/nle/motion/render_error.h"

namespace vexlo::nle::motion {

class MotionSessionFolder {
 public:
  // Creates the profile folder, sweeps it, and creates and locks a new
  // session folder "s-<pid>-<ns since 1970>-<sequence>". Errors (MOTION_IO):
  // "create profile folder <p>: …", "create session folder <s>: …", "lock
  // session folder <s>: …".
  static Result<std::unique_ptr<MotionSessionFolder>> open(const std::filesystem::path& profile);
  // Lets go of the lock and removes the folder: 20 attempts (about 3.7 s of
  // pauses), then a clean-up thread of the process keeps trying for about
  // 48 s more, until end_session_folder_cleanups.
  ~MotionSessionFolder();
  MotionSessionFolder(const MotionSessionFolder&) = delete;
  MotionSessionFolder& operator=(const MotionSessionFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The next "site-<n>" (site-1 first), created. Error: "create render
  // folder <path>: …" (the count still moves on).
  Result<std::filesystem::path> create_render_folder();

 private:
  MotionSessionFolder(std::filesystem::path path, fs::UniqueFd lock) : path_(std::move(path)), lock_(std::move(lock)) {}
  std::filesystem::path path_;
  fs::UniqueFd lock_;
  std::uint32_t renders_ = 0;
};

// Removes the folders of the profile folder that no live session holds:
// names beginning "s-", real folders only (a link is never entered), whose
// ".lock" is free, or which have none and were last written more than an
// hour before `now`. Failures are ignored.
void sweep_session_folders(const std::filesystem::path& profile,
                           std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

// Removes a folder tree without following links in it, up to `attempts`
// times with pauses of 50, 100, 150, then 200 ms; a missing folder counts as
// removed. The last failure's text, or nothing.
Result<void> remove_folder_with_retries(const std::filesystem::path& path, int attempts);

// Stops the clean-up threads between two attempts and joins them; later
// releases start none. Called once at the program's end.
void end_session_folder_cleanups();

// A page folder that is no longer loaded: five attempts, failure dropped.
void remove_render_folder(const std::filesystem::path& path);

}  // namespace vexlo::nle::motion
