// Child processes of the Linux layer: what reaches the child, the group
// listing, the unreaped main process and the process handles.

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "vexlo/core/io_error.h"
#include "vexlo/platform/process.h"

namespace {

using namespace vexlo::platform;
using namespace std::chrono_literals;

// Real programs, mostly short /bin/sh scripts, are started and judged by what they print, how they
// end and what /proc says of them. Tests that need a program's output go through run, which drains
// the pipe to its end and then polls for the exit. Tests about a live or an ended but held child
// keep the ChildProcess themselves, since releasing it takes the process entry away. Signal
// settings and environment variables are changed in the test program itself, so a test that alters
// them has to put them back.
ChildOptions shell(const std::string& script) {
  ChildOptions o;
  o.program = "/bin/sh";
  o.arguments = {"-c", script};
  return o;
}

// Returns once every write end is closed, so a copy left open in this program or in a grandchild
// keeps it waiting. A read error ends it like end of file, with the bytes so far; fd stays the
// caller's to close.
std::string read_to_end(int fd) {
  std::string out;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

// The state letter from /proc, or 0 when the entry is gone: the stream then fails to open and the
// text stays empty.
char state_of(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), {});
  // The name in parentheses may itself hold spaces and parentheses, so the last one counts: in "12
  // (a) b) S 1" the letter two places after it is S.
  const auto close = text.rfind(')');
  if (close == std::string::npos || close + 2 >= text.size()) return 0;
  return text[close + 2];
}

// Polls for about 5 seconds (500 times 10 ms). An empty result means either that main_exit failed
// or that the time ran out.
std::optional<ChildTermination> wait_main_exit(ChildProcess& child) {
  for (int i = 0; i < 500; ++i) {
    auto ended = child.main_exit();
    if (!ended.ok()) return std::nullopt;
    // The result wraps an optional of its own: ok but empty means the child still runs.
    if (*ended) return *ended;
    std::this_thread::sleep_for(10ms);
  }
  return std::nullopt;
}

// What the child wrote to its standard output, and how it ended.
struct Ran {
  // Holds the spawn error instead when no child was started, so a failed comparison shows the
  // cause.
  std::string out;
  std::optional<ChildTermination> ended;
};

// The options are taken by value because capture_stdout is switched on here, whatever the caller
// set.
Ran run(ChildOptions o) {
  o.capture_stdout = true;
  auto child = ChildProcess::spawn(o);
  if (!child.ok()) return {"spawn failed: " + child.error().message, std::nullopt};
  vexlo::fs::UniqueFd out = child->take_stdout();
  // Reading comes before waiting: a child that writes more than the pipe holds blocks until
  // someone reads, and would never reach its exit.
  Ran ran{read_to_end(out.get()), std::nullopt};
  ran.ended = wait_main_exit(*child);
  return ran;
}

// The value of one "Name:\tvalue" line of /proc/<pid>/status as the child
// reads it of itself.
std::string status_line(const std::string& status, const std::string& name) {
  std::istringstream lines(status);
  // The colon belongs to the match, so a longer name with the same beginning is passed over. For
  // "SigBlk:\t00" the search for the value starts at index 7, behind the colon, and finds it at 8.
  for (std::string line; std::getline(lines, line);)
    if (line.rfind(name + ":", 0) == 0) return line.substr(line.find_first_not_of(" \t", name.size() + 1));
  return "(no " + name + ")";
}

// A program that cannot be executed is reported by spawn itself, not by a child that starts and
// then ends with some exit code.
TEST(ChildProcess, MissingProgramFailsWithTheSystemsError) {
  ChildOptions o;
  o.program = "/nonexistent/tool";
  auto child = ChildProcess::spawn(o);
  ASSERT_FALSE(child.ok());
  EXPECT_EQ(child.error().code, vexlo::io::kNotFound);
  EXPECT_EQ(child.error().message, "No such file or directory (os error 2)");
}

TEST(ChildProcess, OnlyTheStandardStreamsReachTheChild) {
  // A descriptor the program opened without close-on-exec.
  const int leaked = ::dup2(STDOUT_FILENO, 200);
  // dup2 leaves close-on-exec off on the copy, so 200 would pass through an exec if the spawn did
  // nothing about it.
  ASSERT_EQ(leaked, 200);
  ChildOptions o = shell("ls /proc/self/fd");
  o.capture_stdout = true;
  auto child = ChildProcess::spawn(o);
  ::close(leaked);
  ASSERT_TRUE(child.ok()) << child.error().message;
  vexlo::fs::UniqueFd out = child->take_stdout();
  std::istringstream listing(read_to_end(out.get()));
  std::vector<std::string> fds;
  for (std::string fd; std::getline(listing, fd);) fds.push_back(fd);
  // ls itself holds one more while it lists the folder.
  EXPECT_LE(fds.size(), 4u);
  EXPECT_EQ(std::count(fds.begin(), fds.end(), "200"), 0);
  for (const char* standard : {"0", "1", "2"}) EXPECT_EQ(std::count(fds.begin(), fds.end(), standard), 1);
}

TEST(ChildProcess, MainProcessStaysUnreapedUntilReleased) {
  int pid = 0;
  {
    auto child = ChildProcess::spawn(shell("exit 7"));
    ASSERT_TRUE(child.ok());
    pid = child->pid();
    auto ended = wait_main_exit(*child);
    ASSERT_TRUE(ended.has_value());
    EXPECT_FALSE(ended->by_signal);
    EXPECT_EQ(ended->exit_code, 7);
    // Ended but held: its id (the group's) cannot be handed out again.
    EXPECT_EQ(state_of(pid), 'Z');
    // The ended child is still a zombie in its own group, yet the listing leaves it out, and
    // killing such a group counts as success.
    auto members = child->group_members();
    ASSERT_TRUE(members.ok());
    EXPECT_TRUE(members->empty());
    EXPECT_TRUE(child->kill_group().ok());
  }
  EXPECT_EQ(state_of(pid), 0) << "reaped when released";
}

TEST(ChildProcess, GroupHoldsWhatTheChildStarts) {
  auto child = ChildProcess::spawn(shell("sleep 60 & sleep 60 & echo started >&2; wait"));
  ASSERT_TRUE(child.ok());
  vexlo::fs::UniqueFd err = child->take_stderr();
  char line[8];
  // "started" and its newline make exactly 8 bytes. The echo comes after both background starts,
  // so once the line is here both sleeps exist and the count below cannot come too early.
  ASSERT_EQ(::read(err.get(), line, sizeof line), 8);
  auto members = child->group_members();
  ASSERT_TRUE(members.ok());
  // The shell, kept alive by its wait, and the two sleeps; the leader is listed first.
  EXPECT_EQ(members->size(), 3u);
  EXPECT_EQ(members->front(), child->pid());
  ASSERT_TRUE(child->kill_group().ok());
  auto ended = wait_main_exit(*child);
  ASSERT_TRUE(ended.has_value());
  EXPECT_TRUE(ended->by_signal);
  EXPECT_EQ(ended->signal, SIGKILL);
}

TEST(ChildProcess, ChildStartsWithDefaultSignalsWhateverTheParentChanged) {
  // The program ignores one signal, handles another and blocks a third in
  // the starting thread: none of it reaches the child.
  struct sigaction ignore {}, handle {}, old_pipe {}, old_usr1 {};
  ignore.sa_handler = SIG_IGN;
  handle.sa_handler = [](int) {};
  ASSERT_EQ(::sigaction(SIGPIPE, &ignore, &old_pipe), 0);
  ASSERT_EQ(::sigaction(SIGUSR1, &handle, &old_usr1), 0);
  // before is the mask to put back; after receives the mask found at that moment, which is what
  // run left behind.
  sigset_t blocked, before, after;
  ::sigemptyset(&blocked);
  ::sigaddset(&blocked, SIGUSR2);
  ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &blocked, &before), 0);
  // Blocked and ignored signals pass through fork and exec, so either would still show in cat,
  // which the shell turns into.
  const Ran ran = run(shell("exec cat /proc/self/status"));
  ::pthread_sigmask(SIG_SETMASK, &before, &after);
  ::sigaction(SIGPIPE, &old_pipe, nullptr);
  ::sigaction(SIGUSR1, &old_usr1, nullptr);
  // Signal n is bit n - 1 of these hexadecimal masks: SIGUSR2, 12 on x86, would show as
  // 0000000000000800 if it were still blocked.
  EXPECT_EQ(status_line(ran.out, "SigBlk"), "0000000000000000");
  EXPECT_EQ(status_line(ran.out, "SigIgn"), "0000000000000000");
  EXPECT_EQ(status_line(ran.out, "SigCgt"), "0000000000000000");
  // The starting thread's own mask is as it was: SIGUSR2 and nothing more.
  EXPECT_EQ(::sigismember(&after, SIGUSR2), 1);
  EXPECT_EQ(::sigismember(&after, SIGUSR1), ::sigismember(&before, SIGUSR1));
  EXPECT_EQ(::sigismember(&after, SIGTERM), ::sigismember(&before, SIGTERM));
}

TEST(ChildProcess, ChildLeadsAGroupOfItsOwn) {
  auto child = ChildProcess::spawn(shell("exec sleep 60"));
  ASSERT_TRUE(child.ok());
  // A group id equal to the process id makes the child the leader; the next check tells that group
  // from the test's own, which kill_group must not hit.
  EXPECT_EQ(process_group_of(child->pid()), child->pid());
  EXPECT_NE(child->pid(), ::getpgrp());
}

// One option each, and what the child sees of it.
struct OptionCase {
  const char* what;
  std::function<void(ChildOptions&)> set;
  const char* script;
  std::string expected;
};

TEST(ChildProcess, EachOptionReachesTheChild) {
  ASSERT_EQ(::setenv("VEXLO_PROCESS_TEST_VARIABLE", "inherited", 1), 0);
  errno = 0;
  // The child's niceness counts from the test's own and the kernel stops at 19: from 18, an
  // increment of 3 gives 19, hence the min below.
  const int niceness = ::getpriority(PRIO_PROCESS, 0);
  // The shell prints the data limit in KiB, so 512 MiB reads 524288. The rows with an empty setter
  // show what the child gets without the option, and "unlimited" there needs a test program that
  // has no such limit itself.
  const OptionCase cases[] = {
      {"working directory", [&](ChildOptions& o) { o.working_directory = "/usr/share"; }, "pwd", "/usr/share\n"},
      {"inherited variable", [](ChildOptions&) {}, "echo \"${VEXLO_PROCESS_TEST_VARIABLE-none}\"", "inherited\n"},
      {"variable left out", [](ChildOptions& o) { o.unset_environment = {"VEXLO_PROCESS_TEST_VARIABLE"}; },
       "echo \"${VEXLO_PROCESS_TEST_VARIABLE-none}\"", "none\n"},
      {"niceness", [](ChildOptions& o) { o.nice_increment = 3; }, "exec nice",
       std::to_string(std::min(19, niceness + 3)) + "\n"},
      {"data cap", [](ChildOptions& o) { o.data_limit_bytes = 512ull << 20; }, "ulimit -d", "524288\n"},
      {"no data cap", [](ChildOptions&) {}, "ulimit -d", "unlimited\n"},
  };
  for (const OptionCase& c : cases) {
    ChildOptions o = shell(c.script);
    c.set(o);
    const Ran ran = run(o);
    EXPECT_EQ(ran.out, c.expected) << c.what;
    ASSERT_TRUE(ran.ended.has_value()) << c.what;
    EXPECT_EQ(ran.ended->exit_code, 0) << c.what;
  }
  ::unsetenv("VEXLO_PROCESS_TEST_VARIABLE");
}

TEST(ChildProcess, ExtraDescriptorsArriveInTheirOrder) {
  int first[2], second[2];
  ASSERT_EQ(::pipe2(first, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(second, O_CLOEXEC), 0);
  // The later pipe's (higher) descriptor first: it becomes the child's 3.
  ChildOptions o = shell("echo three >&3; echo four >&4; ls /proc/self/fd");
  // The place in the list decides the child's number, not the value here. With the pipes at 3, 4
  // and 5, 6 the list is 6, 4: the second is already at its target, where a plain dup2 would leave
  // close-on-exec on.
  o.extra_fds = {second[1], first[1]};
  const Ran ran = run(o);
  ::close(first[1]);
  ::close(second[1]);
  // The test's own write ends have to be closed by now, or these reads would never see end of
  // file.
  const std::string on_first = read_to_end(first[0]), on_second = read_to_end(second[0]);
  ::close(first[0]);
  ::close(second[0]);
  EXPECT_EQ(on_second, "three\n");
  EXPECT_EQ(on_first, "four\n");
  // The standard three, the two extra and the one ls lists the folder with.
  EXPECT_EQ(ran.out, "0\n1\n2\n3\n4\n5\n");
}

TEST(ChildProcess, ChildEndsWithTheThreadThatStartedIt) {
  ChildProcess child;
  // The child is tied to the thread that called spawn, not to the whole program. It is killed once
  // this thread ends, although its handle lives on outside, so a long-lived child must be started
  // from a long-lived thread.
  std::thread starter([&child] {
    auto started = ChildProcess::spawn(shell("exec sleep 60"));
    if (started.ok()) child = std::move(*started);
  });
  starter.join();
  ASSERT_TRUE(child.valid());
  auto ended = wait_main_exit(child);
  ASSERT_TRUE(ended.has_value());
  EXPECT_TRUE(ended->by_signal);
  EXPECT_EQ(ended->signal, SIGKILL);
}

TEST(ChildProcess, FailuresBeforeTheProgramRunsAreTheSystemsErrors) {
  ChildOptions missing_folder = shell("exit 0");
  missing_folder.working_directory = "/nonexistent/folder";
  auto a = ChildProcess::spawn(missing_folder);
  ASSERT_FALSE(a.ok());
  EXPECT_EQ(a.error().message, "No such file or directory (os error 2)");
  ChildOptions not_a_program;
  // The file exists but has no execute permission, so the failure differs from that of a missing
  // one.
  not_a_program.program = "/etc/passwd";
  auto b = ChildProcess::spawn(not_a_program);
  ASSERT_FALSE(b.ok());
  EXPECT_EQ(b.error().code, vexlo::io::kPermissionDenied);
  EXPECT_EQ(b.error().message, "Permission denied (os error 13)");
}

TEST(ProcessHandle, WatchesAndEndsOneProcess) {
  auto child = ChildProcess::spawn(shell("exec sleep 60"));
  ASSERT_TRUE(child.ok());
  auto handle = ProcessHandle::open(child->pid());
  ASSERT_TRUE(handle.ok());
  ASSERT_TRUE(handle->has_value());
  EXPECT_EQ(*(*handle)->has_exited(), false);
  ASSERT_TRUE((*handle)->kill().ok());
  ASSERT_TRUE(wait_main_exit(*child).has_value());
  // The child is held and therefore still unreaped, so has_exited already counts a zombie as
  // ended.
  EXPECT_EQ(*(*handle)->has_exited(), true);
  EXPECT_TRUE((*handle)->kill().ok()) << "ending an ended process is no failure";
}

}  // namespace
