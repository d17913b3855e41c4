#pragma once
// Media tools (FFmpeg, the export worker) as child processes that end
// together with everything they start: on cancel, when the main process exits
// and leaves descendants behind, and at the latest when the record is
// destroyed. The caller gets one pipe, the child's standard error, where the
// tools write progress and diagnostics; standard output is discarded.
//
// The order callers follow:
//  1. spawn_media_process / spawn_media_process_default;
//  2. take `stderr_reader` and read it on a thread of its own until it ends;
//  3. poll_media_job at a short interval, checking their own cancellation or
//     deadline between polls; exited ends the loop;
//  4. to cancel, terminate_media_job then await_media_child_tree_exit; an
//     error from either means the child's processes cannot be confirmed gone;
//  5. destroy the record, which ends anything still running.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vexlo/core/result.h"
#include "vexlo/platform/process.h"

namespace vexlo::runtime {

// Error codes by kind; failures of system calls are the errors of
// vexlo/core/io_error.h.
inline constexpr const char* kMediaInvalidInput = "MEDIA_PROCESS_INVALID_INPUT";
inline constexpr const char* kMediaTimedOut = "MEDIA_PROCESS_TIMED_OUT";
inline constexpr const char* kMediaFailed = "MEDIA_PROCESS_FAILED";

// The most processes a membership query takes in; more means something in
// the tree is forking without bound.
inline constexpr std::size_t kMediaJobQueryCapacity = 8192;

struct MediaCommand {
  std::string program;  // absolute path
  std::vector<std::string> arguments;
  std::optional<std::string> working_directory;  // none: the program's own
  // Must be empty: the child always inherits the program's environment.
  std::vector<std::pair<std::string, std::optional<std::string>>> environment_changes;
  // Media tools run below the program's priority, unless a caller needs the
  // encoder at full speed (a proxy the user waits for).
  bool below_normal_priority = true;
};

struct MediaChild {
  MediaChild() = default;
  MediaChild(MediaChild&&) = default;
  MediaChild& operator=(MediaChild&&) = default;
  // Ends whatever is left of the tree, recorded processes that left its
  // group included.
  ~MediaChild();

  // Read end of the child's standard error; the caller may take it out.
  fs::UniqueFd stderr_reader;
  // The main process's exit code, recorded by the first poll that sees it end.
  std::optional<std::uint32_t> exit_code;
  std::uint32_t process_id = 0;
  // The other processes seen in the tree so far, by id. Holding them keeps a
  // recorded id from being mistaken for a later, unrelated process.
  std::map<std::uint32_t, platform::ProcessHandle> members;
  // Set when a membership query fails; never cleared.
  bool membership_unconfirmed = false;

  platform::ChildProcess process;
  bool terminated = false;  // terminate_media_job ran
};

struct MediaJobStatus {
  bool exited = false;
  std::uint32_t exit_code = 0;  // when exited
};

// `stdin_fd` (borrowed) becomes the child's standard input, read-only.
Result<MediaChild> spawn_media_process(const MediaCommand& command, int stdin_fd);
Result<MediaChild> spawn_media_process_default(const MediaCommand& command);

// One non-blocking look: running, or exited once the main process and every
// other process of the tree are gone. Ends the rest of the tree as soon as
// the main process is seen ended.
Result<MediaJobStatus> poll_media_job(MediaChild& child);
// Ends every process of the tree.
Status terminate_media_job(MediaChild& child);
// Polls until the whole tree is gone, for at most 5 seconds.
Result<std::uint32_t> await_media_child_tree_exit(MediaChild& child);
// Lists the tree's current processes and records the new ones; returns how
// many the system listed.
Result<std::size_t> query_media_job_members(MediaChild& child);

}  // namespace vexlo::runtime
