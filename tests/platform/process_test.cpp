// Child processes of the Linux layer: what reaches the child, the group
// listing, the unreaped main process and the process handles.

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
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

ChildOptions shell(const std::string& script) {
  ChildOptions o;
  o.program = "/bin/sh";
  o.arguments = {"-c", script};
  return o;
}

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

char state_of(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), {});
  const auto close = text.rfind(')');
  if (close == std::string::npos || close + 2 >= text.size()) return 0;
  return text[close + 2];
}

std::optional<ChildTermination> wait_main_exit(ChildProcess& child) {
  for (int i = 0; i < 500; ++i) {
    auto ended = child.main_exit();
    if (!ended.ok()) return std::nullopt;
    if (*ended) return *ended;
    std::this_thread::sleep_for(10ms);
  }
  return std::nullopt;
}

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
  ASSERT_EQ(::read(err.get(), line, sizeof line), 8);
  auto members = child->group_members();
  ASSERT_TRUE(members.ok());
  EXPECT_EQ(members->size(), 3u);
  EXPECT_EQ(members->front(), child->pid());
  ASSERT_TRUE(child->kill_group().ok());
  auto ended = wait_main_exit(*child);
  ASSERT_TRUE(ended.has_value());
  EXPECT_TRUE(ended->by_signal);
  EXPECT_EQ(ended->signal, SIGKILL);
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
  EXPECT_EQ(*(*handle)->has_exited(), true);
  EXPECT_TRUE((*handle)->kill().ok()) << "ending an ended process is no failure";
}

}  // namespace
