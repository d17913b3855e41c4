// Processes the Linux layer is asked about without owning them, programs it
// starts apart from this one, and facts about the running process.

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "../core/child_output.h"
#include "vexlo/core/unique_fd.h"
#include "vexlo/platform/process.h"
#include "vexlo/platform/process_info.h"
#include "vexlo/platform/process_time.h"
#include "vexlo/platform/stop_pipe.h"

namespace {

using namespace vexlo;
using namespace std::chrono_literals;
namespace stdfs = std::filesystem;


// Field 6 of /proc/<pid>/stat: the session.
int session_of(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), {});
  // The program name stands in parentheses and may itself hold spaces or parentheses, so the
  // fields are counted from the last one. In "12 (a) b) S 1 12 12" the scan starts at " S 1 12 12"
  // and gives session 12.
  const auto close = text.rfind(')');
  // A process that has gone leaves no file to read, so the text is empty and the answer is -1.
  if (close == std::string::npos) return -1;
  char state = 0;
  int ppid = 0, pgrp = 0, session = 0;
  if (std::sscanf(text.c_str() + close + 1, " %c %d %d %d", &state, &ppid, &pgrp, &session) != 4) return -1;
  return session;
}

// Runs a shell script in a session of its own. An ASSERT cannot stand in a function that returns a
// value, so a failed start is recorded as a failure and a default SessionChild comes back. The
// caller has to reap the child.
platform::SessionChild start(const std::string& script, bool pipes = false) {
  platform::SessionChildOptions o;
  o.program = "/bin/sh";
  o.arguments = {"-c", script};
  o.pipes = pipes;
  auto child = platform::spawn_in_own_session(o);
  EXPECT_TRUE(child.ok());
  return child.ok() ? std::move(*child) : platform::SessionChild{};
}

TEST(ProcessProbe, ExistsForLivingProcessesOnly) {
  EXPECT_TRUE(platform::process_exists(::getpid()));
  EXPECT_TRUE(platform::process_exists(1));  // another user's, when not root: still there
  // To kill(2), 0 means the caller's own group and -1 every process, so neither may pass for a
  // living process.
  EXPECT_FALSE(platform::process_exists(0));
  EXPECT_FALSE(platform::process_exists(-1));
  platform::SessionChild child = start("exit 0");
  ASSERT_GT(child.pid, 0);
  // The child must be reaped first: until then an ended process keeps its pid as a zombie.
  ASSERT_TRUE(platform::wait_for_session_child(child.pid).ok());
  EXPECT_FALSE(platform::process_exists(child.pid));
}

TEST(ProcessProbe, KillsAWholeGroupAndRefusesGroupsBelowOne) {
  platform::ChildOptions o;
  o.program = "/bin/sh";
  o.arguments = {"-c", "sleep 600 & sleep 600"};
  auto child = platform::ChildProcess::spawn(o);
  ASSERT_TRUE(child.ok());
  // Waits up to 500 times 10 ms, about 5 s, for the sleeps to start, so that the kill meets a
  // whole group and not the shell alone.
  for (int i = 0; i < 500; ++i) {
    auto members = child->group_members();
    ASSERT_TRUE(members.ok());
    if (members->size() >= 3) break;  // the shell and its two sleeps
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_TRUE(platform::kill_process_group(child->pid()).ok());
  // The kill returns before its targets have gone, so the group is polled until it is empty.
  for (int i = 0; i < 500; ++i) {
    auto members = child->group_members();
    ASSERT_TRUE(members.ok());
    if (members->empty()) break;
    std::this_thread::sleep_for(10ms);
  }
  // Asked afresh, because the loop above also ends quietly at its limit.
  auto members = child->group_members();
  ASSERT_TRUE(members.ok());
  EXPECT_TRUE(members->empty());
  auto ended = child->main_exit();
  // Two conditions: the question was answered, and the shell has in fact ended.
  ASSERT_TRUE(ended.ok() && *ended);
  EXPECT_TRUE((*ended)->by_signal);
  EXPECT_EQ((*ended)->signal, SIGKILL);

  // To the kernel, group 0 is the caller's own, so a signal sent here would hit the test run
  // itself. The error code shows that the input was refused.
  for (int pgid : {0, -1}) {
    auto refused = platform::kill_process_group(pgid);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().code, platform::kProcessInvalidInputCode);
  }
}

TEST(ProcessProbe, ExecutablePathOfAProcess) {
  auto own = platform::process_executable_path(::getpid());
  ASSERT_TRUE(own.ok());
  EXPECT_EQ(*own, platform::executable_path());

  platform::SessionChild sleeper;
  {
    // Started directly and not through start(), whose process would be a shell with the shell's
    // path.
    platform::SessionChildOptions o;
    o.program = "/bin/sleep";
    o.arguments = {"600"};
    auto started = platform::spawn_in_own_session(o);
    ASSERT_TRUE(started.ok());
    sleeper = std::move(*started);
  }
  auto theirs = platform::process_executable_path(sleeper.pid);
  ASSERT_TRUE(theirs.ok());
  // The kernel reports the resolved file: where /bin is a link to /usr/bin, the path is
  // /usr/bin/sleep or whatever that links to.
  EXPECT_EQ(*theirs, stdfs::canonical("/bin/sleep").string());
  ASSERT_EQ(::kill(sleeper.pid, SIGKILL), 0);
  // Ended but not yet reaped: no executable any more.
  siginfo_t info{};
  // WNOWAIT waits for the end but leaves the zombie in place, so the lookup below meets an ended,
  // unreaped process and the later wait can still reap it.
  ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(sleeper.pid), &info, WEXITED | WNOWAIT), 0);
  auto ended = platform::process_executable_path(sleeper.pid);
  ASSERT_FALSE(ended.ok());
  EXPECT_EQ(platform::system_error_number(ended.error()), ENOENT);
  ASSERT_TRUE(platform::wait_for_session_child(sleeper.pid).ok());

  auto none = platform::process_executable_path(0);
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(platform::system_error_number(none.error()), ESRCH);
}

// A busy process's processor time grows while an idle one's stays near
// nothing; a process that has gone has none to tell.
TEST(ProcessProbe, ProcessorTimeOfABusyAndAnIdleProcess) {
  // The loop uses only shell builtins, so the time is spent in the process whose pid is measured.
  const platform::SessionChild busy = start("while :; do :; done");
  // `exec` puts the sleep in the shell's place under the same pid, so the reading and the kill
  // below both reach the sleep.
  const platform::SessionChild idle = start("exec sleep 600");
  std::optional<std::chrono::nanoseconds> used;
  // Stops as soon as 200 ms have been used, or after 3000 sleeps of 10 ms, about 30 s on a loaded
  // machine. A missing reading counts as zero.
  for (int i = 0; i < 3000 && used.value_or(0ns) < 200ms; ++i) {
    std::this_thread::sleep_for(10ms);
    used = platform::process_processor_time(busy.pid);
  }
  EXPECT_GE(used.value_or(0ns), 200ms);
  const auto resting = platform::process_processor_time(idle.pid);
  ASSERT_TRUE(resting.has_value());
  // Not zero, since starting the shell and the sleep costs a little time too.
  EXPECT_LT(*resting, 100ms);
  for (const int pid : {busy.pid, idle.pid}) {
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    ASSERT_TRUE(platform::wait_for_session_child(pid).ok());
    EXPECT_FALSE(platform::process_processor_time(pid).has_value()) << pid;
  }
  EXPECT_FALSE(platform::process_processor_time(0).has_value());
}

TEST(SessionChild, StartsApartWithItsEnvironmentFolderAndPipes) {
  // Resolved first, so that the text equals what `pwd` prints even if the temporary folder is
  // reached through a link.
  const std::string folder = stdfs::canonical(stdfs::temp_directory_path()).string();
  ::setenv("VEXLO_PROBE_REPLACED", "old", 1);
  // A descriptor of ours that is not close-on-exec must still stay ours.
  fs::UniqueFd stray(::open("/dev/null", O_RDONLY));
  ASSERT_TRUE(stray.valid());
  // dup2 leaves close-on-exec off on the new descriptor, and the fixed number 40 is the one the
  // script looks for under /proc/self/fd.
  fs::UniqueFd high(::dup2(stray.get(), 40));
  ASSERT_TRUE(high.valid());

  platform::SessionChildOptions o;
  o.program = "/bin/sh";
  // The script reads its line before it prints anything, which keeps the child alive until the
  // test writes to it.
  o.arguments = {"-c",
                 "read line; [ -e /proc/self/fd/40 ] && fd=open || fd=closed; "
                 "echo \"$line|$VEXLO_PROBE_ADDED|$VEXLO_PROBE_REPLACED|$(pwd)|$fd\""};
  // One name is new; the other is "old" in this process and has to arrive as "new".
  o.added_environment = {"VEXLO_PROBE_ADDED=added", "VEXLO_PROBE_REPLACED=new"};
  o.pipes = true;
  o.working_directory = folder;
  auto child = platform::spawn_in_own_session(o);
  ::unsetenv("VEXLO_PROBE_REPLACED");
  ASSERT_TRUE(child.ok());
  // A session's leader has its own pid as session id. The child is still waiting for its line, so
  // its stat file is there to read.
  EXPECT_EQ(session_of(child->pid), child->pid);
  ASSERT_EQ(::write(child->input.get(), "hello\n", 6), 6);
  child->input.reset();
  EXPECT_EQ(vexlo::testing::read_to_end(child->output.get()), "hello|added|new|" + folder + "|closed\n");
  auto ended = platform::wait_for_session_child(child->pid);
  ASSERT_TRUE(ended.ok());
  EXPECT_FALSE(ended->by_signal);
  EXPECT_EQ(ended->exit_code, 0);
}

// A wait for a child that its owner stops: it ends without reaping, and
// the child runs on until it ends by itself and is reaped then.
TEST(SessionChild, AStoppedWaitLeavesTheChildRunning) {
  // With a pipe as input the shell blocks in `read`, so it cannot end by itself during the stopped
  // wait.
  platform::SessionChild reader = start("read line; exit 3", true);
  auto stop = platform::StopPipe::make();
  ASSERT_TRUE(stop.ok());
  // Three layers: the outer optional shows that the thread stored an answer, the Result that the
  // wait did not fail, and the inner optional is empty when the wait was stopped before the child
  // ended.
  std::optional<Result<std::optional<platform::ChildTermination>>> stopped;
  std::thread waiter([&] { stopped.emplace(platform::wait_for_session_child_unless_stopped(reader.pid, stop->fd())); });
  // Nothing orders this against the waiter's start, so a stop given before the wait begins has to
  // count as well.
  stop->give();
  waiter.join();
  ASSERT_TRUE(stopped && stopped->ok());
  EXPECT_FALSE(stopped->value().has_value());
  EXPECT_TRUE(platform::process_exists(reader.pid));

  // A fresh pipe that is never given, so only the child's end can finish this wait.
  auto unstopped = platform::StopPipe::make();
  ASSERT_TRUE(unstopped.ok());
  reader.input.reset();  // its read ends, and so does the child
  auto ended = platform::wait_for_session_child_unless_stopped(reader.pid, unstopped->fd());
  ASSERT_TRUE(ended.ok());
  ASSERT_TRUE(ended->has_value());
  // `read` fails at the end of input, but the script goes on past the semicolon to its exit code.
  EXPECT_EQ((*ended)->exit_code, 3);
  EXPECT_FALSE(platform::wait_for_session_child(reader.pid).ok());  // reaped already
}

TEST(SessionChild, WaitTellsExitCodeSignalAndAWrongId) {
  platform::SessionChild exits = start("exit 7");
  auto code = platform::wait_for_session_child(exits.pid);
  ASSERT_TRUE(code.ok());
  EXPECT_FALSE(code->by_signal);
  EXPECT_EQ(code->exit_code, 7);

  // `$$` is the shell's own pid. The end must be told as signal 9, not as an exit code like the
  // 137 a shell would show.
  platform::SessionChild killed = start("kill -9 $$");
  auto signalled = platform::wait_for_session_child(killed.pid);
  ASSERT_TRUE(signalled.ok());
  EXPECT_TRUE(signalled->by_signal);
  EXPECT_EQ(signalled->signal, SIGKILL);

  // Already reaped: no child of ours any more.
  auto again = platform::wait_for_session_child(exits.pid);
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(platform::system_error_number(again.error()), ECHILD);

  platform::SessionChildOptions missing;
  missing.program = "/nonexistent/vexlo-program";
  // A program that cannot be started fails the spawn itself, so there is no child to reap and no
  // exit code to interpret.
  auto refused = platform::spawn_in_own_session(missing);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(platform::system_error_number(refused.error()), ENOENT);
}

TEST(ProcessHandle, WaitUntilSeesTheEndOrTheDeadline) {
  platform::SessionChild sleeper = start("exec sleep 600");
  auto handle = platform::ProcessHandle::open(sleeper.pid);
  ASSERT_TRUE(handle.ok() && *handle);
  // The deadline has already come, so this only looks: the sleeper lives and the answer is false.
  EXPECT_FALSE((*handle)->wait_until(std::chrono::steady_clock::now()));
  ASSERT_EQ(::kill(sleeper.pid, SIGKILL), 0);
  // The 60 s are only a bound. The handle sees the end while the child is still unreaped, and the
  // wait below reaps it.
  EXPECT_TRUE((*handle)->wait_until(std::chrono::steady_clock::now() + 60s));
  ASSERT_TRUE(platform::wait_for_session_child(sleeper.pid).ok());
}

TEST(ProcessInfo, CommandLineMappedFilesAndThreadIds) {
  const std::vector<std::string> args = platform::command_line_arguments(1 << 16);
  ASSERT_FALSE(args.empty());
  const auto image = platform::executable_path();
  ASSERT_TRUE(image);
  // Only file names are compared, since the first argument may be a relative path while the other
  // is absolute.
  EXPECT_EQ(stdfs::path(args[0]).filename(), stdfs::path(*image).filename());

  const std::vector<std::string> mapped = platform::mapped_file_paths();
  bool program = false, libc = false;
  for (const std::string& path : mapped) {
    // Memory without a file, such as the region the kernel lists as [stack], must not turn up in
    // the list.
    EXPECT_EQ(path.front(), '/') << path;
    program = program || path == *image;
    libc = libc || stdfs::path(path).filename().string().starts_with("libc.so");
  }
  EXPECT_TRUE(program);
  EXPECT_TRUE(libc);

  // On Linux a process's first thread has the pid as its thread id, and the test body runs on that
  // thread.
  EXPECT_EQ(platform::current_os_thread_id(), static_cast<std::uint64_t>(::getpid()));
  std::uint64_t other = 0;
  std::thread([&] { other = platform::current_os_thread_id(); }).join();
  EXPECT_NE(other, 0u);
  EXPECT_NE(other, platform::current_os_thread_id());
}

// A write to a pipe whose reader has gone, on a thread of its own: under the
// block it fails with EPIPE and the signal raised is taken off at the end,
// with the thread's mask as it was; a thread that had the signal blocked
// already keeps it blocked and waiting.
TEST(ProcessInfo, BrokenPipeSignalBlockTurnsTheSignalIntoAnError) {
  // `blocked_before` is the thread's SIGPIPE mask before the block, which must be the same
  // afterwards; `pending_after` says whether a SIGPIPE still waits once the block has ended.
  struct Row {
    bool blocked_before;
    bool pending_after;
  };
  for (const Row row : {Row{false, false}, Row{true, true}}) {
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    ::close(p[0]);
    int write_errno = 0;
    bool blocked_after = false, pending = false;
    // Signal masks belong to a thread, and a broken pipe's SIGPIPE goes to the writing thread, so
    // a new thread for each row keeps the rows and the test runner apart.
    std::thread([&] {
      if (row.blocked_before) platform::block_broken_pipe_signal();
      {
        const platform::BrokenPipeSignalBlock block;
        const ssize_t n = ::write(p[1], "x", 1);
        // Saved at once, before the block's destructor makes calls that could change errno.
        write_errno = n < 0 ? errno : 0;
      }
      sigset_t mask, waiting;
      ::pthread_sigmask(SIG_BLOCK, nullptr, &mask);
      // With a null new set pthread_sigmask only reads the mask, whatever its first argument. The
      // block's scope has closed, so this is the restored mask.
      blocked_after = sigismember(&mask, SIGPIPE) == 1;
      ::sigpending(&waiting);
      pending = sigismember(&waiting, SIGPIPE) == 1;
      // Takes the signal that was left waiting off the thread; the zero timeout keeps this from
      // blocking.
      if (pending) {
        sigset_t pipe_set;
        sigemptyset(&pipe_set);
        sigaddset(&pipe_set, SIGPIPE);
        const timespec zero{0, 0};
        (void)::sigtimedwait(&pipe_set, nullptr, &zero);
      }
    }).join();
    ::close(p[1]);
    EXPECT_EQ(write_errno, EPIPE) << row.blocked_before;
    EXPECT_EQ(blocked_after, row.blocked_before);
    EXPECT_EQ(pending, row.pending_after);
  }
}

}  // namespace
