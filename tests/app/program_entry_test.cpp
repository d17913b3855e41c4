// The program's role gates, run on the real `vexlo` binary: exit codes,
// standard-error lines and the diagnostics session each role leaves.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

extern char** environ;

namespace {

namespace fs = std::filesystem;

const char* kGuardian = "--vexlo-update-guardian";
const char* kWorker = "--vexlo-d3d11-export-worker";
const char* kGuardianFailedLine = "Official update guardian denied or failed; original files were not force-closed.";
const char* kMissingPathLine = "worker_error=D3D11 export worker request path is missing";

// exit_code holds 0 to 255 after a normal exit and 1000 plus the signal number after a death by
// signal, so the two can't be confused. data_home stays on disk after the run for the session
// helpers to read.
struct ProgramRun {
  int exit_code = -1;
  std::vector<std::string> stderr_lines;
  fs::path data_home;
};

std::string read_all(int fd) {
  std::string out;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    // A signal that interrupts the read is no end of the output, so the read is tried again. Zero
    // means that every write end is closed; any other error ends the loop with what was read so
    // far.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

// A final newline adds no empty entry: "a\n" gives one line and empty text gives none, which lets
// a test ask for no output with empty(). Blank lines in between are kept.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<fs::path> session_folders(const ProgramRun& run);
// Declared ahead because run_vexlo polls it before its definition.
bool has_event(const fs::path& data_home, const std::string& event);

// Runs the program with its own data folder so each run's session is alone.
// An application run is ended once its setup is done, by the session-end
// request (the road of the tray's quit).
ProgramRun run_vexlo(const std::vector<std::string>& args, bool application = false) {
  // Counts across both tests in this process, so two runs never share a folder name: the first
  // uses run-1, the next run-2.
  static int counter = 0;
  ProgramRun run;
  run.data_home = fs::path(std::getenv("VEXLO_TEST_TMP")) / ("run-" + std::to_string(++counter));
  fs::create_directories(run.data_home);

  const std::string program = std::string(std::getenv("VEXLO_BUILD_DIR")) + "/vexlo";
  std::vector<std::string> argv_text{program};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers lead into argv_text, which must be complete by now and stay unchanged until the
  // spawn: a later push_back could move the strings and leave these dangling. The same holds for
  // envp and env_text below.
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);

  std::vector<std::string> env_text;
  for (char** e = environ; *e != nullptr; ++e) {
    // Inherited values are dropped before the run's own are added, so that neither name appears
    // twice in the child's environment. The "=" in the prefix keeps longer names that merely begin
    // alike.
    if (std::string(*e).rfind("XDG_DATA_HOME=", 0) == 0) continue;
    if (std::string(*e).rfind("VEXLO_DISABLE_SINGLE_INSTANCE=", 0) == 0) continue;
    env_text.emplace_back(*e);
  }
  env_text.push_back("XDG_DATA_HOME=" + run.data_home.string());
  env_text.push_back("VEXLO_DISABLE_SINGLE_INSTANCE=1");
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);

  int err_pipe[2];
  // Close-on-exec keeps both pipe ends themselves out of the child; the copy that dup2 puts on
  // standard error stays open there. The parent must then close its own write end, or the reader
  // would never see the end of the output.
  EXPECT_EQ(::pipe2(err_pipe, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], STDERR_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  pid_t pid = 0;
  EXPECT_EQ(::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(err_pipe[1]);
  std::string err_text;
  // Read on a thread of its own while the program runs: if nobody emptied the pipe, a program with
  // much output would block on a full one and never exit.
  std::thread reader([&] { err_text = read_all(err_pipe[0]); });
  int status = 0;
  bool reaped = false;
  if (application) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    // Ends at the event, at an early exit or after 90 seconds. A timeout isn't reported here: the
    // program still gets its SIGTERM, and the caller's own check for setup-complete fails.
    while (!has_event(run.data_home, "setup-complete") && std::chrono::steady_clock::now() < end) {
      if (::waitpid(pid, &status, WNOHANG) == pid) {
        // The exit status is already collected, so the signal and the second waitpid below must be
        // skipped: the process id no longer belongs to this child.
        reaped = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!reaped) ::kill(pid, SIGTERM);
  }
  if (!reaped) ::waitpid(pid, &status, 0);
  reader.join();
  ::close(err_pipe[0]);
  run.stderr_lines = split_lines(err_text);
  // A program that SIGTERM killed outright gives 1015 (1000 + 15), not 0, so an application passes
  // only if it handles the request and exits by itself.
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
  return run;
}

// Searches the raw text instead of parsing it, since the program may be halfway through writing a
// line. The match needs the compact form, with no space after the colon. A missing folder or file
// counts as no event yet.
bool has_event(const fs::path& data_home, const std::string& event) {
  const fs::path root = data_home / "vexlo" / "logs" / "runtime";
  std::error_code ec;
  if (!fs::exists(root, ec)) return false;
  for (const auto& folder : fs::directory_iterator(root, ec)) {
    std::ifstream in(folder.path() / "events.jsonl");
    for (std::string line; std::getline(in, line);)
      if (line.find("\"event\":\"" + event + "\"") != std::string::npos) return true;
  }
  return false;
}

std::vector<fs::path> session_folders(const ProgramRun& run) {
  std::vector<fs::path> folders;
  const fs::path root = run.data_home / "vexlo" / "logs" / "runtime";
  if (!fs::exists(root)) return folders;
  for (const auto& entry : fs::directory_iterator(root)) folders.push_back(entry.path());
  return folders;
}

// Parses strictly: a blank or cut-off line throws and fails the test, so call it only once the
// program has ended.
std::vector<nlohmann::json> events_of(const fs::path& folder) {
  std::ifstream in(folder / "events.jsonl");
  std::vector<nlohmann::json> records;
  for (std::string line; std::getline(in, line);) records.push_back(nlohmann::json::parse(line));
  return records;
}

std::string describe(const std::vector<std::string>& args) {
  std::string out = "vexlo";
  for (const auto& a : args) out += " [" + a + "]";
  return out;
}

enum class Role { GuardianFailed, GuardianRefused, WorkerMissingPath, WorkerFailed, Application };

struct EntryCase {
  std::vector<std::string> args;
  Role role;
};

TEST(ProgramEntry, RolesExitCodesAndSessions) {
  // The guardian's flag alone gives 62; with any other argument, before or after it, even the
  // worker's flag, 61. The worker's flag counts only as the first argument. Both must match
  // exactly: another case, a trailing space or "=value" starts the application.
  const std::vector<EntryCase> cases = {
      {{kGuardian}, Role::GuardianFailed},
      {{kGuardian, "x"}, Role::GuardianRefused},
      {{"x", kGuardian}, Role::GuardianRefused},
      {{kGuardian, kGuardian}, Role::GuardianRefused},
      {{kGuardian, kWorker, "/tmp/d3d11-worker.json"}, Role::GuardianRefused},
      {{kWorker, "/tmp/d3d11-worker.json", kGuardian}, Role::GuardianRefused},
      {{""}, Role::Application},
      {{}, Role::Application},
      {{"--VEXLO-UPDATE-GUARDIAN"}, Role::Application},
      {{"--vexlo-update-guardian=1"}, Role::Application},
      {{"--vexlo-update-guardian "}, Role::Application},
      {{kWorker}, Role::WorkerMissingPath},
      {{kWorker, ""}, Role::WorkerFailed},
      {{kWorker, "/nonexistent/d3d11-worker.json"}, Role::WorkerFailed},
      {{kWorker, "/nonexistent/d3d11-worker.json", "extra", kWorker}, Role::WorkerFailed},
      {{"x", kWorker, "/nonexistent/d3d11-worker.json"}, Role::Application},
      {{"--VEXLO-D3D11-EXPORT-WORKER", "/nonexistent/d3d11-worker.json"}, Role::Application},
      {{"--vexlo-d3d11-export-worker=/nonexistent/d3d11-worker.json"}, Role::Application},
  };
  const std::regex session_name(R"(session-\d{8}T\d{6}\.\d{6}Z-(\d+))");

  for (const auto& c : cases) {
    SCOPED_TRACE(describe(c.args));
    const ProgramRun run = run_vexlo(c.args, c.role == Role::Application);
    const auto folders = session_folders(run);

    if (c.role == Role::GuardianFailed || c.role == Role::GuardianRefused) {
      EXPECT_EQ(run.exit_code, c.role == Role::GuardianFailed ? 62 : 61);
      EXPECT_TRUE(folders.empty()) << "the guardian keeps no diagnostics session";
      EXPECT_FALSE(fs::exists(run.data_home / "vexlo"));
      if (c.role == Role::GuardianFailed) {
        EXPECT_EQ(run.stderr_lines, std::vector<std::string>{kGuardianFailedLine});
      } else {
        EXPECT_TRUE(run.stderr_lines.empty()) << "refused at once, without output";
      }
      continue;
    }

    // Every other role keeps a session of its own and says where.
    ASSERT_EQ(folders.size(), 1u);
    std::smatch m;
    // The match results point into this string, so it must be a named variable that outlives them.
    const std::string name = folders[0].filename().string();
    ASSERT_TRUE(std::regex_match(name, m, session_name)) << name;
    ASSERT_FALSE(run.stderr_lines.empty());
    EXPECT_EQ(run.stderr_lines[0], "[diagnostics] " + folders[0].string());

    const auto events = events_of(folders[0]);
    // With two records at least, the first and the last checked below are different ones.
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events.front()["event"], "session-start");
    EXPECT_EQ(std::to_string(events.front()["processId"].get<std::uint32_t>()), m[1].str());
    const auto& last = events.back();
    EXPECT_EQ(last["component"], "app");
    EXPECT_EQ(last["event"], "session-end");

    std::vector<std::string> worker_lines;
    for (const auto& l : run.stderr_lines)
      if (l.rfind("worker_error=", 0) == 0) worker_lines.push_back(l);

    switch (c.role) {
      case Role::WorkerMissingPath:
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_EQ(worker_lines, std::vector<std::string>{kMissingPathLine});
        // The extra parentheses keep the macro from splitting the braces at their comma. The
        // comparison is exact, so a further key in the data would fail too.
        EXPECT_EQ(last["data"], (nlohmann::json{{"exitCode", 1}}));
        break;
      case Role::WorkerFailed:
        EXPECT_EQ(run.exit_code, 1);
        ASSERT_EQ(worker_lines.size(), 1u);
        EXPECT_NE(worker_lines[0], kMissingPathLine) << "a given path, even empty, goes to the worker";
        // Longer than the bare prefix means that the worker gave some reason; its wording is left
        // open.
        EXPECT_GT(worker_lines[0].size(), std::string("worker_error=").size());
        EXPECT_EQ(last["data"], (nlohmann::json{{"exitCode", 1}}));
        break;
      default:
        EXPECT_EQ(run.exit_code, 0);
        EXPECT_TRUE(has_event(run.data_home, "setup-complete")) << "the application came up";
        // The tray's folder was made for its icon, whose file goes at the end.
        EXPECT_TRUE(fs::is_directory(run.data_home / "vexlo" / "tray"));
        EXPECT_FALSE(fs::exists(run.data_home / "vexlo" / "tray" / "vexlo-tray.png")) << "the tray's icon file stays";
        EXPECT_TRUE(worker_lines.empty());
        EXPECT_EQ(last["data"], (nlohmann::json{{"exitCode", 0}}));
        break;
    }
    // The worker's line also reaches the log as native standard-error output.
    for (const auto& line : worker_lines) {
      bool recorded = false;
      for (const auto& e : events)
        recorded |= e["component"] == "native" && e["event"] == "stderr" && e["data"]["message"] == line;
      EXPECT_TRUE(recorded) << line;
    }
  }
}

TEST(ProgramEntry, WorkerIgnoresArgumentsAfterThePath) {
  const ProgramRun plain = run_vexlo({kWorker, "/nonexistent/d3d11-worker.json"});
  // The flag with "x" added is no longer an exact match, so this run stays a worker instead of
  // being refused as a guardian.
  const ProgramRun extra = run_vexlo({kWorker, "/nonexistent/d3d11-worker.json", "--flag", kGuardian + std::string("x")});
  auto worker_line = [](const ProgramRun& r) {
    for (const auto& l : r.stderr_lines)
      if (l.rfind("worker_error=", 0) == 0) return l;
    return std::string();
  };
  EXPECT_EQ(plain.exit_code, 1);
  EXPECT_EQ(extra.exit_code, 1);
  // Without this check, two runs that both lack the line would compare equal as empty strings.
  EXPECT_FALSE(worker_line(plain).empty());
  EXPECT_EQ(worker_line(plain), worker_line(extra));
}

}  // namespace
