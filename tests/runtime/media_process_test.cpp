// Media child processes as one tree: ending it on cancel and when the main
// process leaves descendants behind, the bounded wait, the refusals before
// anything runs, and the standard streams a tool gets.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "vexlo/runtime/media_process.h"
#include "vexlo/runtime/stderr_tail.h"

namespace {

namespace fs = std::filesystem;
using namespace vexlo::runtime;
using namespace std::chrono_literals;

// The shell is named by its full path because a relative one is refused. The last two members stay
// empty: no working directory and no environment overrides.
MediaCommand shell(const std::string& script) { return MediaCommand{"/bin/sh", {"-c", script}, std::nullopt, {}}; }

// End of file comes only when every process holding the write end has closed it, so a background
// process left running would keep this waiting.
std::string read_to_end(vexlo::fs::UniqueFd& fd) {
  std::string out;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

// Reads one line the child wrote to its standard error.
std::string read_line(int fd) {
  // Reading byte by byte leaves everything after the newline in the pipe for later readers.
  std::string line;
  char c;
  while (::read(fd, &c, 1) == 1 && c != '\n') line.push_back(c);
  return line;
}

// A process that is gone, or has ended and waits only to be reaped.
bool process_ended(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), {});
  // No text means that there is no such process any more.
  if (text.empty()) return true;
  // The command name stands in parentheses and may itself contain one, so the last ')' is the one
  // to look for. The state letter is two places further on, as in "4312 (sleep) Z".
  const auto close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z';
}

bool ends_within(int pid, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (process_ended(pid)) return true;
    std::this_thread::sleep_for(20ms);
  }
  // A last look catches a process that ended during the final sleep.
  return process_ended(pid);
}

// Gives up after 1,000 rounds of 10 ms, about ten seconds, so a stuck child fails the test instead
// of hanging it. An error from the poll is passed on at once.
vexlo::Result<MediaJobStatus> poll_until_exited(MediaChild& child) {
  for (int i = 0; i < 1000; ++i) {
    auto status = poll_media_job(child);
    if (!status.ok() || status->exited) return status;
    std::this_thread::sleep_for(10ms);
  }
  return vexlo::make_error("TEST", "child never finished");
}

TEST(MediaProcess, TerminatingEndsTheWholeTree) {
  auto child = spawn_media_process_default(shell("sleep 60 & echo $! >&2; sleep 60"));
  ASSERT_TRUE(child.ok()) << child.error().message;
  // The child's process ID is also the number of its process group, which is how the whole tree is
  // looked up at the end.
  const int group = static_cast<int>(child->process_id);
  // Waits until the shell has reported the ID, so the background process exists before the tree is
  // terminated.
  const int background = std::stoi(read_line(child->stderr_reader.get()));
  ASSERT_EQ(poll_media_job(*child)->exited, false);

  ASSERT_TRUE(terminate_media_job(*child).ok());
  auto code = await_media_child_tree_exit(*child);
  ASSERT_TRUE(code.ok()) << code.error().message;
  EXPECT_EQ(*code, 1u) << "the termination's code";
  EXPECT_TRUE(ends_within(background, 5s));
  auto left = vexlo::platform::list_process_group(group);
  ASSERT_TRUE(left.ok());
  EXPECT_TRUE(left->empty());
}

TEST(MediaProcess, MainExitEndsWhatItLeftBehindAndKeepsItsOwnCode) {
  // The shell ends at once with 3 and leaves the background sleep running.
  auto child = spawn_media_process_default(shell("sleep 60 & echo $! >&2; exit 3"));
  ASSERT_TRUE(child.ok()) << child.error().message;
  const int background = std::stoi(read_line(child->stderr_reader.get()));
  auto status = poll_until_exited(*child);
  ASSERT_TRUE(status.ok()) << status.error().message;
  EXPECT_EQ(status->exit_code, 3u);
  EXPECT_TRUE(process_ended(background)) << "exited is reported only once the tree is gone";
  // Later terminations keep the code the main process ended with.
  EXPECT_TRUE(terminate_media_job(*child).ok());
  // An error turns into 0 here and so fails the comparison with 3.
  EXPECT_EQ(await_media_child_tree_exit(*child).value_or(0), 3u);
}

TEST(MediaProcess, TreeThatOutlivesTheWaitIsReportedAndEndedOnDestruction) {
  int pid = 0;
  {
    // With exec the sleep takes the shell's place, so process_id is the sleep itself.
    auto child = spawn_media_process_default(shell("exec sleep 60"));
    ASSERT_TRUE(child.ok());
    pid = static_cast<int>(child->process_id);
    // Not terminated: the wait gives up after its five seconds.
    auto waited = await_media_child_tree_exit(*child);
    ASSERT_FALSE(waited.ok());
    EXPECT_EQ(waited.error().code, kMediaTimedOut);
    EXPECT_EQ(waited.error().message, "Media child tree cleanup unconfirmed");
    EXPECT_FALSE(process_ended(pid));
  }
  // There is no waiting here: the process must have ended by the time the child's destructor
  // returns.
  EXPECT_TRUE(process_ended(pid));
}

TEST(MediaProcess, RefusesBadCommandsBeforeStartingAnything) {
  struct Case {
    MediaCommand command;
    const char* message;
  };
  // This file appears if any of the refused commands runs after all.
  const std::string marker = std::string(std::getenv("VEXLO_TEST_TMP")) + "/started";
  const std::string touch = "touch " + marker;
  // The explicit lengths keep the NUL inside the strings: "/bin/sh", the NUL and "x" make 9 bytes.
  // An override is refused with or without a value.
  const std::vector<Case> cases = {
      {MediaCommand{"sh", {"-c", touch}, std::nullopt, {}}, "Media executable must be an absolute path"},
      {MediaCommand{"", {}, std::nullopt, {}}, "Media executable must be an absolute path"},
      {MediaCommand{"/bin/sh", {"-c", touch}, std::nullopt, {{"PATH", std::nullopt}}},
       "Media environment overrides are unsupported"},
      {MediaCommand{"/bin/sh", {"-c", touch}, std::nullopt, {{"LANG", "C"}}},
       "Media environment overrides are unsupported"},
      {MediaCommand{std::string("/bin/sh\0x", 9), {"-c", touch}, std::nullopt, {}}, "NUL in media command"},
      {MediaCommand{"/bin/sh", {"-c", touch}, std::string("/tmp\0x", 6), {}}, "NUL in media command"},
      {MediaCommand{"/bin/sh", {"-c", touch, std::string("a\0b", 3)}, std::nullopt, {}}, "NUL in media argument"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    auto child = spawn_media_process_default(c.command);
    ASSERT_FALSE(child.ok());
    EXPECT_EQ(child.error().code, kMediaInvalidInput);
    EXPECT_EQ(child.error().message, c.message);
  }
  // Gives a command started by mistake time to create the file before the check.
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(fs::exists(marker));

  // An absolute path without overrides passes the refusals above, so this one fails at the start
  // itself and carries the system's error text.
  auto missing = spawn_media_process_default(MediaCommand{"/nonexistent/ffmpeg", {}, std::nullopt, {}});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message, "No such file or directory (os error 2)");
}

TEST(MediaProcess, StandardErrorIsTheOnlyStreamBack) {
  auto child = spawn_media_process_default(shell("echo to-stdout; echo to-stderr >&2; exit 0"));
  ASSERT_TRUE(child.ok());
  // The reader is moved out of the child, and polling has to work without it.
  vexlo::fs::UniqueFd reader = std::move(child->stderr_reader);
  EXPECT_EQ(read_to_end(reader), "to-stderr\n");
  auto status = poll_until_exited(*child);
  ASSERT_TRUE(status.ok());
  EXPECT_EQ(status->exit_code, 0u);
}

// A child that writes far more than is kept is never blocked by a full
// pipe, and what is kept is exactly the end of what it wrote.
TEST(MediaProcess, StandardErrorTailKeepsTheLastBytes) {
  // 3,000 lines of 11 bytes and the final "end" make 33,003 bytes, of which the last 1,000 are to
  // be kept.
  auto child = spawn_media_process_default(
      shell("i=0; while [ $i -lt 3000 ]; do printf 'line %05d\\n' $i >&2; i=$((i+1)); done; printf end >&2"));
  ASSERT_TRUE(child.ok());
  vexlo::runtime::StderrTail tail(std::move(child->stderr_reader), 1000);
  // Reading has to start before the poll, so that the pipe is emptied while the child is still
  // writing.
  ASSERT_TRUE(tail.start().ok());
  auto status = poll_until_exited(*child);
  ASSERT_TRUE(status.ok());
  const std::string& kept = tail.bytes();
  ASSERT_EQ(kept.size(), 1000u);
  EXPECT_TRUE(kept.ends_with("line 02999\nend")) << kept.substr(kept.size() - 40);
  EXPECT_TRUE(tail.cut());
  // What fits is kept whole and not marked cut, even at the limit exactly.
  for (const std::string& written : {std::string("short"), std::string(1000, 'z')}) {
    auto quiet = spawn_media_process_default(shell("printf '" + written + "' >&2"));
    ASSERT_TRUE(quiet.ok());
    vexlo::runtime::StderrTail whole(std::move(quiet->stderr_reader), 1000);
    ASSERT_TRUE(whole.start().ok());
    ASSERT_TRUE(poll_until_exited(*quiet).ok());
    EXPECT_EQ(whole.bytes(), written);
    EXPECT_FALSE(whole.cut()) << written.size();
  }
}

TEST(MediaProcess, InputHandleReachesTheChildReadOnly) {
  const fs::path input = fs::path(std::getenv("VEXLO_TEST_TMP")) / "input.txt";
  std::ofstream(input) << "held input\n";
  // Opened for writing as well, so the refusal seen in the child does not come from the test's own
  // descriptor being read-only.
  const int fd = ::open(input.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  // The script first copies its input to standard error, then tries to write to the same
  // descriptor. It prints "refused" only if that write fails.
  auto child = spawn_media_process(shell("cat >&2; echo overwritten >&0 || echo refused >&2"), fd);
  ::close(fd);
  // The test has closed its own descriptor by now, so the child must be reading through one of its
  // own.
  ASSERT_TRUE(child.ok()) << child.error().message;
  const std::string err = read_to_end(child->stderr_reader);
  EXPECT_EQ(err.rfind("held input\n", 0), 0u) << err;
  // The shell may put its own error message in between, so the word is searched for instead of
  // comparing the whole text.
  EXPECT_NE(err.find("refused"), std::string::npos) << err;
  ASSERT_TRUE(poll_until_exited(*child).ok());
  std::ifstream in(input);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), "held input\n");
}

TEST(MediaProcess, WorkingDirectoryIsTheChilds) {
  // The space in the name shows that the path is handed over as it is and not split into words.
  const fs::path dir = fs::path(std::getenv("VEXLO_TEST_TMP")) / "work dir";
  fs::create_directories(dir);
  MediaCommand command = shell("pwd >&2");
  command.working_directory = dir.string();
  auto child = spawn_media_process_default(command);
  ASSERT_TRUE(child.ok());
  EXPECT_EQ(read_to_end(child->stderr_reader), dir.string() + "\n");
}

TEST(MediaProcess, ChildDiesWithTheProgramThatStartedIt) {
  // Carries the ID of the sleep from the forked program back to the test, which has no other way
  // to learn it.
  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  pid_t parent = ::fork();
  if (parent == 0) {
    ::close(report[0]);
    auto child = spawn_media_process_default(shell("exec sleep 60"));
    // -1 stands for a failed start, which the check for a positive ID then reports.
    int pid = child.ok() ? static_cast<int>(child->process_id) : -1;
    (void)!::write(report[1], &pid, sizeof pid);
    // Dies without running any clean-up of its own.
    ::kill(::getpid(), SIGKILL);
  }
  ::close(report[1]);
  int child_pid = -1;
  ASSERT_EQ(::read(report[0], &child_pid, sizeof child_pid), static_cast<ssize_t>(sizeof child_pid));
  ::close(report[0]);
  ASSERT_GT(child_pid, 0);
  int status = 0;
  ::waitpid(parent, &status, 0);
  // SIGKILL cannot be caught, so the destructor that would normally end the tree did not run. The
  // sleep has to end all the same, long before its 60 seconds are over.
  EXPECT_TRUE(ends_within(child_pid, 5s));
}

}  // namespace
