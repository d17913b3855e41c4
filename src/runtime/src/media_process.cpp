#include "vexlo/runtime/media_process.h"
#include "vexlo/runtime/media_process_time.h"

#include <chrono>
#include <thread>

#include "vexlo/platform/process_time.h"

namespace vexlo::runtime {
namespace {

constexpr auto kTreeExitWait = std::chrono::seconds(5);
constexpr auto kTreeExitPollInterval = std::chrono::milliseconds(10);
// The tools run below normal priority so that recording and the interface
// keep the machine's attention.
constexpr int kMediaNiceIncrement = 5;
// A process ended by the tree's termination reports this code, whatever
// signal the system used to end it.
constexpr std::uint32_t kTerminatedExitCode = 1;

bool has_nul(const std::string& s) { return s.find('\0') != std::string::npos; }

Status validate(const MediaCommand& command) {
  if (command.program.empty() || command.program[0] != '/')
    return make_error(kMediaInvalidInput, "Media executable must be an absolute path");
  if (!command.environment_changes.empty())
    return make_error(kMediaInvalidInput, "Media environment overrides are unsupported");
  if (has_nul(command.program)) return make_error(kMediaInvalidInput, "NUL in media command");
  for (const auto& argument : command.arguments)
    if (has_nul(argument)) return make_error(kMediaInvalidInput, "NUL in media argument");
  if (command.working_directory && has_nul(*command.working_directory))
    return make_error(kMediaInvalidInput, "NUL in media command");
  return ok_status();
}

std::uint32_t exit_code_of(const platform::ChildTermination& t, bool terminated) {
  if (!t.by_signal) return static_cast<std::uint32_t>(t.exit_code);
  if (terminated) return kTerminatedExitCode;
  // Ended by a signal of its own (a crash): the shell's convention.
  return 128u + static_cast<std::uint32_t>(t.signal);
}

}  // namespace

MediaChild::~MediaChild() {
  for (auto& [id, handle] : members) (void)handle.kill();
  // `process` kills its group and reaps the main process.
}

Result<MediaChild> spawn_media_process(const MediaCommand& command, int stdin_fd) {
  VX_TRY(validate(command));
  platform::ChildOptions options;
  options.program = command.program;
  options.arguments = command.arguments;
  options.working_directory = command.working_directory;
  options.stdin_fd = stdin_fd;
  options.capture_stdout = false;
  options.capture_stderr = true;
  options.nice_increment = command.below_normal_priority ? kMediaNiceIncrement : 0;
  VX_ASSIGN_OR_RETURN(auto spawned, platform::ChildProcess::spawn(options));
  MediaChild child;
  child.process = std::move(spawned);
  child.process_id = static_cast<std::uint32_t>(child.process.pid());
  child.stderr_reader = child.process.take_stderr();
  return child;
}

Result<MediaChild> spawn_media_process_default(const MediaCommand& command) {
  return spawn_media_process(command, -1);
}

Result<std::size_t> query_media_job_members(MediaChild& child) {
  VX_ASSIGN_OR_RETURN(auto listed, child.process.group_members());
  if (listed.size() > kMediaJobQueryCapacity)
    return make_error(kMediaFailed, "Media job membership changed beyond query capacity");
  const int group = child.process.pid();
  for (int pid : listed) {
    const auto id = static_cast<std::uint32_t>(pid);
    if (id == child.process_id || child.members.count(id) != 0) continue;
    VX_ASSIGN_OR_RETURN(auto handle, platform::ProcessHandle::open(pid));
    if (!handle.has_value()) continue;  // already gone
    // The id may have been taken by a new process outside the tree between
    // the listing and the open.
    if (platform::process_group_of(pid) != group) continue;
    child.members.insert_or_assign(id, std::move(*handle));
  }
  return listed.size();
}

std::chrono::nanoseconds media_job_processor_time(const MediaChild& child) {
  std::chrono::nanoseconds total{0};
  total += platform::process_processor_time(static_cast<int>(child.process_id)).value_or(total.zero());
  for (const auto& [id, handle] : child.members) {
    // An ended member's id may already name an unrelated process.
    if (handle.has_exited().value_or(true)) continue;
    total += platform::process_processor_time(handle.pid()).value_or(total.zero());
  }
  return total;
}

// The share of one processor that makes a stretch a working one.
constexpr int kWorkingShareDivisor = 20;

void MediaChildStretch::restart(const MediaChild& child) {
  since_ = std::chrono::steady_clock::now();
  used_at_start_ = media_job_processor_time(child);
}

bool MediaChildStretch::idle_for(const MediaChild& child, std::chrono::nanoseconds limit) {
  if (std::chrono::steady_clock::now() - since_ < limit) return false;
  if (media_job_processor_time(child) - used_at_start_ < limit / kWorkingShareDivisor) return true;
  restart(child);
  return false;
}

Status terminate_media_job(MediaChild& child) {
  std::optional<Error> query_error;
  if (auto queried = query_media_job_members(child); !queried.ok()) {
    child.membership_unconfirmed = true;
    query_error = std::move(queried).error();
  }
  child.terminated = true;
  VX_TRY(child.process.kill_group());
  // A recorded process that moved to a group of its own is still part of
  // the tree.
  for (auto& [id, handle] : child.members) {
    VX_TRY(handle.kill());
  }
  if (query_error) return *query_error;
  return ok_status();
}

Result<MediaJobStatus> poll_media_job(MediaChild& child) {
  if (child.membership_unconfirmed)
    return make_error(kMediaFailed, "Media child membership cleanup unconfirmed");
  if (!child.exit_code) {
    VX_ASSIGN_OR_RETURN(auto ended, child.process.main_exit());
    if (!ended.has_value()) return MediaJobStatus{};
    std::optional<Error> query_error;
    if (auto queried = query_media_job_members(child); !queried.ok()) {
      child.membership_unconfirmed = true;
      query_error = std::move(queried).error();
    }
    // End whatever the main process left behind.
    VX_TRY(child.process.kill_group());
    for (auto& [id, handle] : child.members) {
      VX_TRY(handle.kill());
    }
    if (query_error) return *query_error;
    child.exit_code = exit_code_of(*ended, child.terminated);
  }
  auto listed = query_media_job_members(child);
  if (!listed.ok()) {
    child.membership_unconfirmed = true;
    return std::move(listed).error();
  }
  // The main process itself stays unreaped (it holds the group's id) and is
  // not listed as living.
  if (*listed > 0) return MediaJobStatus{};
  for (auto& [id, handle] : child.members) {
    VX_ASSIGN_OR_RETURN(auto exited, handle.has_exited());
    if (!exited) return MediaJobStatus{};
  }
  return MediaJobStatus{true, *child.exit_code};
}

Result<std::uint32_t> await_media_child_tree_exit(MediaChild& child) {
  const auto deadline = std::chrono::steady_clock::now() + kTreeExitWait;
  for (;;) {
    VX_ASSIGN_OR_RETURN(MediaJobStatus status, poll_media_job(child));
    if (status.exited) return status.exit_code;
    if (std::chrono::steady_clock::now() >= deadline)
      return make_error(kMediaTimedOut, "Media child tree cleanup unconfirmed");
    std::this_thread::sleep_for(kTreeExitPollInterval);
  }
}

}  // namespace vexlo::runtime
