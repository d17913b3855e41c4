/*
 * Writes a bounded, durable trace of the guardian's steps, one JSON line per stage. The
 * constructor either ends with an open, emptied file or leaves the descriptor invalid, and append
 * then does nothing. The line and byte counts start at zero with the emptied file and grow only
 * after a line was written and synced.
 */
#include "vexlo/updater/guardian_attempt_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <string_view>

#include "vexlo/core/json.h"
#include "vexlo/updater/guardian_pipe.h"

namespace vexlo::updater {
namespace {

// Indexed by the numeric value of GuardianStage, so both lists must keep the same order and
// length: CandidateVerified is 2 and gives "candidate_verified".
constexpr const char* kStageNames[] = {"committed",          "verifying_after_exit", "candidate_verified",
                                       "launching_installer", "installer_started",   "installer_exited",
                                       "verification_failed", "launch_cancelled",    "launch_failed",
                                       "installer_wait_failed", "installer_failed"};

}  // namespace

GuardianAttemptLog::GuardianAttemptLog(const std::filesystem::path& root, std::uint64_t operation)
    : operation_(operation) {
  if (!root.is_absolute()) return;
  // O_NOFOLLOW does not stop "..", which is a real folder entry, so such paths are refused
  // beforehand.
  for (const auto& part : root)
    if (part == "..") return;
  // Every folder from "/" down, without following a link.
  fs::UniqueFd dir(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
  for (const auto& part : root.relative_path()) {
    if (!dir.valid()) return;
    if (part.empty() || part == ".") continue;
    // Each part is opened relative to the folder held before it: for /a/b, "a" from "/", then "b"
    // from "a". A link in either place makes the open fail.
    dir = fs::UniqueFd(::openat(dir.get(), part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  }
  if (!dir.valid()) return;
  fs::UniqueFd file(::openat(dir.get(), std::string(kAttemptLogName).c_str(),
                             O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  struct stat st {};
  if (!file.valid() || ::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1) return;
  // Emptied only after the checks above; O_TRUNC in the open would already have wiped a file that
  // has a second link.
  if (::ftruncate(file.get(), 0) != 0) return;
  file_ = std::move(file);
}

void GuardianAttemptLog::append(GuardianStage stage, std::optional<std::uint32_t> code) {
  if (lines_ >= 16) return;
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
  json::Writer w;
  w.begin_object()
      .member("schema", std::uint64_t{1})
      .member("operation", operation_)
      .member("timeMs", static_cast<std::uint64_t>(ms < 0 ? 0 : ms))
      .member("stage", std::string_view(kStageNames[static_cast<int>(stage)]))
      .key("code");
  if (code) w.unsigned_integer(*code);
  else w.null();
  w.end_object();
  const std::string line = w.take() + "\n";
  // The line feed counts too: with 8100 bytes written, a line of 100 is dropped and neither count
  // changes.
  if (!file_.valid() || bytes_ + line.size() > 8192) return;
  if (!write_guardian_line(file_.get(), line) || ::fsync(file_.get()) != 0) {
    // After a failed write or sync the log stays closed, so nothing is added behind a possibly
    // partial line.
    file_.reset();
    return;
  }
  ++lines_;
  bytes_ += line.size();
}

}  // namespace vexlo::updater
