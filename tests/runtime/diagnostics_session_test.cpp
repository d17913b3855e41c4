// The process-wide session, each scenario in a child process of its own (the
// session is opened once per process): folder and records, the stderr
// lines, concurrent writers, and crash reports from threads that are not the
// main thread.

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "vexlo/runtime/diagnostics.h"

namespace {

namespace fs = std::filesystem;
using namespace vexlo::runtime;

// What the parent learns about a child that has ended. The child works on its own copy of memory
// after the fork, so only its exit status, its standard error and the files it wrote come back.
struct ChildRun {
  // A child killed by signal 11 gives 1011. Exit codes end at 255, so the two ranges cannot be
  // confused.
  int exit_code = -1;  // or 1000 + signal
  std::string stderr_text;
  fs::path data_home;
};

// Tests count the sessions found below such a folder, so each scenario needs a name that no other
// one uses. A folder that is already there is accepted as it is and not emptied.
fs::path scenario_folder(const std::string& name) {
  fs::path p = fs::path(std::getenv("VEXLO_TEST_TMP")) / name;
  fs::create_directories(p);
  return p;
}

// Runs `body` in a forked child whose XDG_DATA_HOME is a folder of its own,
// with its standard error captured; the child ends with exit code 0 unless
// `body` ends it first.
ChildRun run_in_child(const std::string& name, const std::function<void()>& body) {
  ChildRun run;
  run.data_home = scenario_folder(name);
  int pipe_fds[2];
  // The pipe has to exist before the fork, so that both processes hold its two ends.
  EXPECT_EQ(::pipe(pipe_fds), 0);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(pipe_fds[1], STDERR_FILENO);
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    ::setenv("XDG_DATA_HOME", run.data_home.c_str(), 1);
    // The body runs with the redirected standard error and the new XDG_DATA_HOME already in place.
    // The _exit after it skips the exit handlers and static destructors copied from the test
    // process, and keeps the child from going on with the remaining tests.
    body();
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  // Read to the end before waiting: a child that fills the pipe blocks until someone empties it,
  // and waitpid would then never return. End of file can only come because the parent has closed
  // its own copy of the write end.
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(pipe_fds[0], buf, sizeof buf);
    // An interrupted read is not the end of the output, so it is tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    run.stderr_text.append(buf, static_cast<size_t>(n));
  }
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Without WUNTRACED, waitpid reports only children that have ended, so one that did not exit
  // must have been killed by a signal.
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
  return run;
}

// A missing root gives an empty list instead of the exception directory_iterator would throw, so a
// test fails on its count. The order of the entries is unspecified.
std::vector<fs::path> sessions_under(const fs::path& root) {
  std::vector<fs::path> out;
  if (!fs::exists(root)) return out;
  for (const auto& e : fs::directory_iterator(root)) out.push_back(e.path());
  return out;
}

std::vector<fs::path> sessions_of(const ChildRun& run) {
  return sessions_under(run.data_home / "vexlo" / "logs" / "runtime");
}

// A file that cannot be opened reads as an empty string, so its absence shows up as a failed
// comparison in the caller.
std::string file_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Parsing throws on a line that is not complete JSON, so a torn or mixed record fails the calling
// test here, before any field is compared.
std::vector<nlohmann::json> records_of(const fs::path& session) {
  std::vector<nlohmann::json> out;
  std::istringstream in(file_text(session / "events.jsonl"));
  for (std::string line; std::getline(in, line);) out.push_back(nlohmann::json::parse(line));
  return out;
}

TEST(DiagnosticsSession, OpensOnceAndRecordsStartAndEnd) {
  const ChildRun run = run_in_child("open-once", [] {
    // No session is open yet, so this record is expected to vanish; the count of three below
    // leaves no room for it.
    record_diagnostic_event("test", "before-open", {{"dropped", true}});
    init_runtime_diagnostics();
    // The second call must neither create another folder nor print another line. The session count
    // and the exact comparison of standard error check both.
    init_runtime_diagnostics();
    record_diagnostic_event("test", "sample", {{"n", 1}});
    // The marker file is there for the whole session...
    if (!fs::exists(fs::path(*diagnostics_session_folder()) / "native-exception.txt")) ::_exit(3);
    // The 7 goes only into the closing record. The child itself still ends with 0, through
    // run_in_child.
    end_runtime_diagnostics_session(7);
  });
  EXPECT_EQ(run.exit_code, 0);
  const auto sessions = sessions_of(run);
  ASSERT_EQ(sessions.size(), 1u);
  EXPECT_EQ(run.stderr_text, "[diagnostics] " + sessions[0].string() + "\n");
  // A name such as session-20250304T101112.345678Z-4312 passes. The whole name has to match, not
  // just a part of it.
  EXPECT_TRUE(std::regex_match(sessions[0].filename().string(),
                               std::regex(R"(session-\d{8}T\d{6}\.\d{6}Z-\d+)")));
  // ...and gone after a clean end that recorded nothing in it.
  EXPECT_FALSE(fs::exists(sessions[0] / "native-exception.txt"));

  std::vector<nlohmann::json> records;
  for (auto& r : records_of(sessions[0]))
    if (r["event"] != "memory") records.push_back(r);  // the sampler runs on its own time
  ASSERT_EQ(records.size(), 3u);
  const auto& start = records[0];
  EXPECT_EQ(start["component"], "app");
  EXPECT_EQ(start["event"], "session-start");
  EXPECT_EQ(start["thread"], "main");
  EXPECT_EQ(start["threadId"], "ThreadId(1)");
  EXPECT_EQ(start["data"]["version"], "0.5.104");
  // The child is forked without an exec, so it runs the same executable as this process and the
  // link reads the same in both.
  EXPECT_EQ(start["data"]["executable"], fs::read_symlink("/proc/self/exe").string());
  EXPECT_TRUE(start["data"]["executableModifiedUtc"].is_string());
  EXPECT_TRUE(start["data"]["debugBuild"].is_boolean());
  // The fraction is either absent or has 3, 6 or 9 digits: 10:11:12 and 10:11:12.345 pass,
  // 10:11:12.34 does not.
  EXPECT_TRUE(std::regex_match(start["timeUtc"].get<std::string>(),
                               std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.(\d{3}|\d{6}|\d{9}))?\+00:00)")));
  EXPECT_EQ(records[1]["event"], "sample");
  EXPECT_EQ(records[2]["event"], "session-end");
  // The whole object is compared, so an extra key in the data would fail as well.
  EXPECT_EQ(records[2]["data"], (nlohmann::json{{"exitCode", 7}}));
}

TEST(DiagnosticsSession, SessionEndStaysTheLastRecord) {
  const ChildRun run = run_in_child("end-last", [] {
    init_runtime_diagnostics();
    // Set only after the end call has returned. Until then "busy" records compete with the closing
    // record, while each "late" record is sent to a session that has already ended.
    std::atomic<bool> ended{false};
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t) {
      writers.emplace_back([&] {
        while (!ended.load()) record_diagnostic_event("test", "busy", {{"n", 1}});
        // Threads that go on recording after the end are not seen.
        for (int i = 0; i < 100; ++i) record_diagnostic_event("test", "late", nullptr);
      });
    }
    // Gives the writers time to get something in. The check for more than two records needs at
    // least one besides the start and the end.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    end_runtime_diagnostics_session(1);
    ended.store(true);
    // Joining first makes sure that all the late calls have been made before the process ends and
    // the parent reads the file.
    for (auto& w : writers) w.join();
    ::_exit(1);
  });
  EXPECT_EQ(run.exit_code, 1);
  const auto sessions = sessions_of(run);
  ASSERT_EQ(sessions.size(), 1u);
  const auto records = records_of(sessions[0]);
  ASSERT_GT(records.size(), 2u);
  EXPECT_EQ(records.back()["event"], "session-end");
  EXPECT_EQ(records.back()["data"], (nlohmann::json{{"exitCode", 1}}));
  for (const auto& r : records) EXPECT_NE(r["event"], "late");
}

TEST(DiagnosticsSession, FallsBackToTheTemporaryFolderWithoutAHome) {
  // Made by the parent before the fork, so that TMPDIR names a folder that exists.
  const fs::path tmp = scenario_folder("no-home-tmp");
  const ChildRun run = run_in_child("no-home", [&] {
    ::unsetenv("XDG_DATA_HOME");
    ::unsetenv("HOME");
    ::setenv("TMPDIR", tmp.c_str(), 1);
    // The body runs after run_in_child has set XDG_DATA_HOME, so the unset above it takes effect
    // and only TMPDIR is left to go by.
    init_runtime_diagnostics();
  });
  EXPECT_EQ(run.exit_code, 0);
  // The sessions lie below the temporary folder here, so sessions_of, which looks below data_home,
  // does not fit.
  EXPECT_EQ(sessions_under(tmp / "vexlo" / "logs" / "runtime").size(), 1u) << run.stderr_text;
}

TEST(DiagnosticsSession, UnopenableSessionLeavesTheProgramRunning) {
  const ChildRun run = run_in_child("blocked", [] {
    // A file where the application's folder should be.
    const std::string data_home = std::getenv("XDG_DATA_HOME");
    // The temporary stream is closed at the end of this statement, so the file is in place before
    // the session is opened. No folder can be created below a regular file.
    std::ofstream(data_home + "/vexlo") << "not a folder";
    init_runtime_diagnostics();
    record_diagnostic_event("test", "dropped", nullptr);
    end_runtime_diagnostics_session(0);
    ::_exit(diagnostics_session_folder().has_value() ? 2 : 0);
  });
  EXPECT_EQ(run.exit_code, 0);
  // Searching backwards from position 0 can match only at the very start, so this is a test for
  // the prefix.
  EXPECT_EQ(run.stderr_text.rfind("Could not initialize runtime diagnostics: ", 0), 0u) << run.stderr_text;
  // A single newline means that the dropped record and the end call add no message of their own.
  EXPECT_EQ(std::count(run.stderr_text.begin(), run.stderr_text.end(), '\n'), 1);
}

// Eight threads write 300 records each, 2,400 in all, every one padded past 1,000 bytes. If two
// writes mixed, a line would no longer parse or a count would be short.
TEST(DiagnosticsSession, ConcurrentRecordsAreWholeLines) {
  constexpr int kThreads = 8;
  constexpr int kRecords = 300;
  const ChildRun run = run_in_child("concurrent", [] {
    init_runtime_diagnostics();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([t] {
        // Even threads take a name and odd ones do not, so that both forms of the "thread" field
        // get checked.
        if (t % 2 == 0) begin_diagnosed_thread("writer-" + std::to_string(t));
        for (int i = 0; i < kRecords; ++i)
          record_diagnostic_event("test", "concurrent", {{"t", t}, {"i", i}, {"pad", std::string(1000, 'p')}});
      });
    }
    for (auto& th : threads) th.join();
    end_runtime_diagnostics_session(0);
  });
  ASSERT_EQ(run.exit_code, 0);
  const auto sessions = sessions_of(run);
  ASSERT_EQ(sessions.size(), 1u);
  // seen[t] is the value of "i" expected next from thread t. A lost, doubled or swapped record
  // breaks the comparison, while records of different threads may mix freely.
  std::vector<int> seen(kThreads, 0);
  std::set<std::string> thread_ids;
  for (const auto& r : records_of(sessions[0])) {
    // Skips the start and end records and any memory samples.
    if (r["event"] != "concurrent") continue;
    const int t = r["data"]["t"];
    EXPECT_EQ(r["data"]["i"], seen[t]) << "one thread's records keep their order";
    ++seen[t];
    thread_ids.insert(r["threadId"].get<std::string>());
    if (t % 2 == 0) {
      EXPECT_EQ(r["thread"], "writer-" + std::to_string(t));
    } else {
      EXPECT_TRUE(r["thread"].is_null());
    }
  }
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(seen[t], kRecords);
  EXPECT_EQ(thread_ids.size(), static_cast<size_t>(kThreads));
}

TEST(DiagnosticsSession, CaughtPanicIsLoggedAndTheProgramGoesOn) {
  const ChildRun run = run_in_child("caught", [] {
    init_runtime_diagnostics();
    // This call has to return: the exit code 5 comes from the _exit after it.
    report_panic("the command failed unexpectedly");
    ::_exit(5);
  });
  EXPECT_EQ(run.exit_code, 5);
  const auto sessions = sessions_of(run);
  ASSERT_EQ(sessions.size(), 1u);
  const std::string panic = file_text(sessions[0] / "panic.log");
  EXPECT_TRUE(std::regex_search(panic, std::regex(R"(^\d{4}-\d\d-\d\dT[^ ]+\+00:00 pid=\d+ thread=ThreadId\(1\)\n)")))
      << panic;
  // The location must be the call above, in this source file, followed by a line and a column
  // number.
  EXPECT_TRUE(std::regex_search(
      panic, std::regex(R"(panicked at [^\n]*diagnostics_session_test\.cpp:\d+:\d+:\nthe command failed unexpectedly\n)")))
      << panic;
  EXPECT_NE(run.stderr_text.find("thread 'main' panicked at "), std::string::npos) << run.stderr_text;
}

struct CrashCase {
  const char* name;
  // Runs on a worker thread in the child and must not return. If it did, the child would end with
  // 0 and fail the check for 101.
  std::function<void()> crash;
  const char* panic_text;       // expected in panic.log
  // Both memory faults arrive as signal 11. An uncaught exception ends in abort, which raises
  // signal 6.
  std::uint64_t signal_number;  // expected exceptionCode
  bool has_parameter;           // the fault address, only for a fault the kernel raised
};

// A store to a page that allows no access: a real fault, which the
// sanitizers let through (a null store they would catch themselves).
[[gnu::noinline]] void write_to_protected_page() {
  void* page = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  // Both the pointer and what it points to are volatile, so the compiler can neither drop the
  // store nor reason about the address.
  volatile int* volatile target = static_cast<int*>(page);
  *target = 1;
}

// Every call uses more than 4,096 bytes, so a stack of 8 MiB is gone in fewer than 2,048 calls.
// The addition after the inner call keeps it from becoming a loop that needs no stack.
[[gnu::noinline]] std::uint64_t recurse_forever(std::uint64_t depth) {
  volatile char frame[4096];
  frame[0] = static_cast<char>(depth);
  // The stack runs out long before this depth. The branch gives the recursion a formal end, so the
  // compiler cannot treat it as endless.
  if (depth == ~std::uint64_t{0}) return frame[0];
  return recurse_forever(depth + 1) + frame[0];
}

TEST(DiagnosticsSession, FailureOnAnyThreadEndsTheProcessWith101) {
  const std::vector<CrashCase> cases = {
      {"protected-write", [] { write_to_protected_page(); }, "fatal signal SIGSEGV", 11, true},
      {"uncaught", [] { throw std::runtime_error("boom in a worker"); },
       "panicked at an unknown location:\nuncaught exception of type std::runtime_error: boom in a worker\n", 6,
       false},
      {"stack-overflow", [] { (void)recurse_forever(0); }, "fatal signal SIGSEGV", 11, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ChildRun run = run_in_child(std::string("crash-") + c.name, [&] {
      init_runtime_diagnostics();
      std::thread worker([&] {
        begin_diagnosed_thread("crash-worker");
        c.crash();
      });
      // With a working crash report this join is not passed, because the process ends while the
      // main thread waits in it.
      worker.join();
      ::_exit(0);
    });
    // 101 is an ordinary exit code. A process that died from the signal itself would show as 1011
    // or 1006.
    EXPECT_EQ(run.exit_code, 101) << run.stderr_text;
    const auto sessions = sessions_of(run);
    ASSERT_EQ(sessions.size(), 1u);
    const std::string panic = file_text(sessions[0] / "panic.log");
    EXPECT_NE(panic.find(c.panic_text), std::string::npos) << panic;
    // ThreadId(1) belongs to the main thread, so ThreadId(2) passes here and ThreadId(1) does not.
    EXPECT_TRUE(std::regex_search(panic, std::regex(R"( pid=\d+ thread=ThreadId\([2-9]\d*\)\n)"))) << panic;
    EXPECT_NE(run.stderr_text.find("thread 'crash-worker' panicked at "), std::string::npos) << run.stderr_text;

    const std::string marker = file_text(sessions[0] / "native-exception.txt");
    // After a crash the marker file stays and has content, unlike after a clean end.
    EXPECT_EQ(marker.rfind("unhandled-exception\n", 0), 0u) << marker;
    char code_line[64];
    // For signal 11 the expected line is exceptionCode=0x000000000000000b.
    std::snprintf(code_line, sizeof code_line, "exceptionCode=0x%016llx\n",
                  static_cast<unsigned long long>(c.signal_number));
    EXPECT_NE(marker.find(code_line), std::string::npos) << marker;
    // The leading newline ties the match to the start of a line. Abort comes from the process
    // itself and has no fault address, so the field must be missing there.
    EXPECT_EQ(marker.find("\nparameter=") != std::string::npos, c.has_parameter) << marker;
    // The events written before the crash are whole.
    EXPECT_EQ(records_of(sessions[0]).front()["event"], "session-start");
  }
}

}  // namespace
