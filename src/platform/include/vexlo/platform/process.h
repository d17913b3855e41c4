#pragma once
// Child processes that live and die as one tree.
//
// A child starts in a process group of its own (its id is the group's id) and
// is killed by the system when the thread that started it ends, so a child
// never outlives its owner by accident. Everything it starts in turn stays in
// its group unless it leaves on purpose, and the whole group can be killed at
// once. The main process is not reaped until the owner lets go of it: while it
// is kept unreaped, its id (and so the group's id) cannot be reused, which
// makes signalling the group safe even after the main process has ended.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vexlo/core/result.h"
#include "vexlo/platform/system_error.h"
#include "vexlo/core/unique_fd.h"

namespace vexlo::platform {

// Failures of system calls are the errors of vexlo/core/io_error.h (the
// system's text and number: "No such file or directory (os error 2)").
inline constexpr const char* kProcessInvalidInputCode = "PROCESS_INVALID_INPUT";

struct ChildOptions {
  std::string program;  // absolute path of the executable
  std::vector<std::string> arguments;  // after the program path
  std::optional<std::string> working_directory;  // none: the caller's own
  // Borrowed descriptor that becomes the child's standard input, given to the
  // child read-only whatever access it has here; -1 means the null device.
  int stdin_fd = -1;
  bool capture_stdout = false;  // false: standard output goes to the null device
  bool capture_stderr = true;   // false: standard error goes to the null device
  int nice_increment = 0;       // added to the child's scheduling niceness
  // A pipe becomes the child's standard input (stdin_fd is then unused); the
  // caller writes to it through take_stdin().
  bool capture_stdin = false;
  // Variables left out of the environment the child inherits.
  std::vector<std::string> unset_environment;
  // Cap on the child's data segment and anonymous mappings (RLIMIT_DATA), set
  // before exec. Not RLIMIT_AS: address space reserved but never touched
  // (thread stacks, allocator arenas) would count against it.
  std::optional<std::uint64_t> data_limit_bytes;
  // Borrowed descriptors that become the child's descriptors 3, 4, … in
  // this order (a browser's DevTools pipe reads 3 and writes 4).
  std::vector<int> extra_fds;
};

// How the main process ended.
struct ChildTermination {
  bool by_signal = false;
  int exit_code = 0;  // when !by_signal
  int signal = 0;     // when by_signal
};

class ChildProcess {
 public:
  static Result<ChildProcess> spawn(const ChildOptions& options);

  ChildProcess() = default;  // no process

  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  // Kills whatever is left of the group and reaps the main process.
  ~ChildProcess();

  bool valid() const { return pid_ > 0; }
  int pid() const { return pid_; }  // also the process group's id

  // Read ends of the captured streams (invalid when not captured or taken).
  fs::UniqueFd take_stdin() { return std::move(stdin_); }
  fs::UniqueFd take_stdout() { return std::move(stdout_); }
  fs::UniqueFd take_stderr() { return std::move(stderr_); }

  // One non-blocking look at the main process. Leaves it unreaped.
  Result<std::optional<ChildTermination>> main_exit();
  // SIGKILL to every process of the group.
  Status kill_group();
  // Ids of the group's processes that are still alive, ascending (processes
  // that have ended but are not yet reaped count as gone).
  Result<std::vector<int>> group_members() const;

 private:
  void release();

  int pid_ = -1;
  bool reaped_ = false;
  std::optional<ChildTermination> termination_;
  fs::UniqueFd stdin_;
  fs::UniqueFd stdout_;
  fs::UniqueFd stderr_;
};

// A hold on one process that stays valid when the process ends: its id is
// never confused with a later process that gets the same number.
class ProcessHandle {
 public:
  // Nothing when the process has already gone.
  static Result<std::optional<ProcessHandle>> open(int pid);

  int pid() const { return pid_; }
  // True once the process has ended (reaped or not).
  Result<bool> has_exited() const;
  // SIGKILL; success also when it has already ended.
  Status kill() const;
  // True when the process ended before `deadline`, false when it still runs
  // then or the wait itself failed.
  bool wait_until(std::chrono::steady_clock::time_point deadline) const;

 private:
  ProcessHandle(int pid, fs::UniqueFd fd) : pid_(pid), fd_(std::move(fd)) {}
  int pid_ = -1;
  fs::UniqueFd fd_;
};

// A program started apart from this one: in a session of its own (so in
// none of our process groups), without the parent-death signal, with the
// default handling of every signal and only the three standard descriptors.
// Nothing of ours ends it; its starter reaps it with wait_for_session_child.
struct SessionChildOptions {
  std::string program;  // absolute path of the executable
  std::vector<std::string> arguments;  // after the program path
  // "NAME=value" entries, each replacing an inherited variable of that name.
  std::vector<std::string> added_environment;
  // Pipes for standard input and output; without them both are the null
  // device. Standard error is always the null device.
  bool pipes = false;
  std::optional<std::string> working_directory;  // none: the caller's own
};

struct SessionChild {
  int pid = -1;
  fs::UniqueFd input;   // writing end of its standard input, with pipes
  fs::UniqueFd output;  // reading end of its standard output, with pipes
};

// Fails with a system_error.
Result<SessionChild> spawn_in_own_session(const SessionChildOptions& options);
// Waits for the end of a child of this process and reaps it. Fails with a
// system_error.
Result<ChildTermination> wait_for_session_child(int pid);
// The same, unless the stop (StopPipe::fd) is given first: then nothing,
// and the child goes on, still to be reaped.
Result<std::optional<ChildTermination>> wait_for_session_child_unless_stopped(int pid, int stop);

// True unless the system says no process has this id: one of another user,
// which we may not signal, still counts. Never true for ids below 1, which
// name groups rather than one process.
bool process_exists(int pid);

// SIGKILL to every process of group `pgid`; success also when none is left.
// Refused for ids below 1 (they would name our own group or every process).
Status kill_process_group(int pgid);

// Full path of the executable a process runs. Fails with a system_error:
// ENOENT for a process without one (ended but not yet reaped, or a
// kernel thread), EACCES for one that may not be asked, ESRCH for an id
// below 1, ENAMETOOLONG for a path beyond the system's limit.
Result<std::string> process_executable_path(int pid);

// The process group of `pid`, or nothing when the process has gone.
std::optional<int> process_group_of(int pid);

// Ids of the living processes of group `pgid`, ascending.
Result<std::vector<int>> list_process_group(int pgid);

}  // namespace vexlo::platform
