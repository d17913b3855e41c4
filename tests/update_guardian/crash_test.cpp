// A crash at any moment of the update road leaves a program that starts:
// the old build's download to the pending install and the new build's
// first start, stopped just before each step that changes a file, or
// killed at random moments.
#include <optional>
#include <random>

#include "guardian_fixture.h"
#include "vexlo/updater/guardian_folder.h"
#include "vexlo/updater/installer_launch.h"
#include "vexlo/updater/update_runtime.h"

namespace vexlo::updater::testing {
namespace {

// How a child run of the program ended: killed or not, and how long it took.
struct ChildEnd {
  bool killed = false;
  int exit_code = -1;
  std::chrono::microseconds took{};
};

// A crash at any moment leaves a store that starts. The child program's
// runs (the old build's download to the pending install, the new build's
// first start) are stopped by a preloaded library just before each call
// that changes a file, one run per call, or killed at random moments; each
// time the build the files select starts with the status of a start, and
// the update road is then completed without deleting anything by hand.
class CrashRecovery : public GuardianHandoff {
 protected:
  static std::string stopper_path() {
    return std::string(std::getenv("VEXLO_BUILD_DIR")) + "/tests/libupdate_step_stopper.so";
  }

  // `stop_at` 0 with a `step_log` writes down every step of an unstopped run.
  ChildEnd run_child(const std::vector<std::string>& args, std::optional<std::chrono::microseconds> kill_after,
                     unsigned long stop_at = 0, const stdfs::path& step_log = {}) {
    std::vector<std::string> env_text;
    const bool stopped = stop_at > 0 || !step_log.empty();
    // A sanitizer build's child refuses a preloaded library ahead of its
    // runtime unless told not to check; the first ASAN_OPTIONS in the
    // environment is the one read, so the test's own options are extended.
    std::string sanitizer_options = "ASAN_OPTIONS=verify_asan_link_order=0";
    for (char** e = environ; *e; ++e) {
      const std::string entry = *e;
      if (stopped && entry.rfind("ASAN_OPTIONS=", 0) == 0)
        sanitizer_options = entry + ":verify_asan_link_order=0";
      else
        env_text.push_back(entry);
    }
    if (stopped) {
      env_text.push_back("LD_PRELOAD=" + stopper_path());
      env_text.push_back("VEXLO_TEST_STOP_AT=" + std::to_string(stop_at));
      env_text.push_back(sanitizer_options);
      if (!step_log.empty()) env_text.push_back("VEXLO_TEST_STEP_LOG=" + step_log.string());
    }
    std::vector<char*> envp = exec_list(env_text);
    const std::string path = child_path();
    std::vector<std::string> arg_text = child_command(args);
    std::vector<char*> argv = exec_list(arg_text);
    const auto started = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::execve(path.c_str(), argv.data(), envp.data());
      ::_exit(127);
    }
    if (kill_after) {
      std::this_thread::sleep_for(*kill_after);
      ::kill(pid, SIGKILL);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ChildEnd end;
    end.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    end.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    end.took = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
    return end;
  }

  static std::vector<std::string> steps_of(const stdfs::path& log) {
    std::vector<std::string> steps;
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) steps.push_back(line);
    return steps;
  }

  void fresh_root() {
    stdfs::remove_all(root);
    stdfs::create_directories(root);
  }

  void print_left() const {
    for (const auto& e : stdfs::recursive_directory_iterator(root)) std::printf("left: %s\n", e.path().c_str());
  }

  // The status a start of that build reports before any check of its own.
  std::string start_status(const Head& head) {
    update_safety::testing::Populated registry;
    IdentityInputs in;
    in.identity_text = R"({"schema":1,"app_id":"app.vexlo.desktop","channel":"beta","platform":"linux-x86_64","version":")" +
                       head.version + R"(","release_sequence":)" + std::to_string(head.sequence) +
                       R"(,"source_commit":")" + head.commit + R"("})";
    in.version_text = head.version;
    in.state_root = root;
    in.safety = registry.safety;
    const ReleaseChannel ch = channel();
    in.open_store = [ch](const stdfs::path& r, const Head& running) -> std::shared_ptr<CandidateStore> {
      auto store = EnrollmentStore::enroll(r, running, ch);
      if (!store) return nullptr;
      return *store;
    };
    auto runtime = read_build_identity(in);
    auto status = official_update_download_status(*runtime);
    if (!status.ok()) return status.error().code;
    return (*json::parse_value(*status))["state"].get<std::string>();
  }

  // The old build starts, whatever a kill left, and reaches the pending
  // install with a ticket: by a download, or by verifying the pair on disk
  // as its check does after such a start.
  void old_build_reaches_the_pending_install() {
    const std::string status = start_status(kRunningHead);
    EXPECT_TRUE(status == "idle" || status == "pendingInstall") << status;
    auto store = EnrollmentStore::enroll(root, kRunningHead, channel());
    if (!store.ok()) print_left();
    ASSERT_TRUE(store.ok()) << int(fault_value(store.error()));
    if (std::holds_alternative<Established>((*store)->record().stage.value) && *(*store)->candidate_absent()) {
      auto g = (*store)->begin_download();
      ASSERT_TRUE(g.ok());
      auto downloaded = (*store)->run_download(*g);
      ASSERT_TRUE(downloaded.ok() && *downloaded);
      ASSERT_TRUE((*store)->promote(*g).ok());
    } else {
      auto resumed = (*store)->resume_pending();
      if (!resumed.ok()) print_left();
      ASSERT_TRUE(resumed.ok()) << int(fault_value(resumed.error()));
    }
    ASSERT_TRUE(std::holds_alternative<InstallPending>((*store)->record().stage.value));
    EXPECT_TRUE((*store)->prepare_install_ticket().ok());
  }

  // The new build starts (the installer has run): the journal holds the
  // receipt and the candidate files are gone.
  void new_build_completes_the_install() {
    EXPECT_EQ(start_status(kTargetHead), "idle");
    auto store = EnrollmentStore::enroll(root, kTargetHead, channel());
    if (!store.ok()) print_left();
    ASSERT_TRUE(store.ok()) << int(fault_value(store.error()));
    const EnrollmentRecord& r = (*store)->record();
    EXPECT_TRUE(std::holds_alternative<Established>(r.stage.value));
    ASSERT_TRUE(r.installed_receipt);
    EXPECT_EQ(r.installed_receipt->head, kTargetHead);
    EXPECT_EQ(checkpoint_names(), (std::vector<std::string>{"folder.lock", "payload.bin"}));
  }

  std::chrono::microseconds guardian_time_{};

  const std::vector<std::string> download_args() const { return {"download", root.string()}; }
  const std::vector<std::string> start_args() const { return {"start", root.string(), "0.5.105", "105"}; }
};

// Every step, in turn: the old build's enrollment creation, download,
// publication and pending-install write, each protected folder's
// replacement steps among them; then the new build's completion and
// candidate clean-up.
TEST_F(CrashRecovery, StoppedBeforeEveryFileStepTheStoreStillStarts) {
  serve_release();
  const stdfs::path log = scratch_dir() / "crash-steps.log";
  stdfs::remove(log);
  ASSERT_EQ(run_child(download_args(), std::nullopt, 0, log).exit_code, 0);
  const std::vector<std::string> download_steps = steps_of(log);
  stdfs::remove(log);
  ASSERT_EQ(run_child(start_args(), std::nullopt, 0, log).exit_code, 0);
  const std::vector<std::string> start_steps = steps_of(log);
  // The road holds at least: two folders made, each record written through
  // its marker, temporary, flush and rename, the two candidate files, and
  // the completion's journal write and two deletions.
  ASSERT_GE(download_steps.size(), 20u);
  ASSERT_GE(start_steps.size(), 8u);

  for (std::size_t k = 1; k <= download_steps.size(); ++k) {
    SCOPED_TRACE("download stopped before " + download_steps[k - 1]);
    fresh_root();
    const ChildEnd end = run_child(download_args(), std::nullopt, k);
    // A download split into other pieces this time may end sooner.
    EXPECT_TRUE(end.killed || end.exit_code == 0);
    ASSERT_NO_FATAL_FAILURE(old_build_reaches_the_pending_install());
    ASSERT_NO_FATAL_FAILURE(new_build_completes_the_install());
  }
  for (std::size_t k = 1; k <= start_steps.size(); ++k) {
    SCOPED_TRACE("first start stopped before " + start_steps[k - 1]);
    fresh_root();
    ASSERT_EQ(run_child(download_args(), std::nullopt).exit_code, 0);
    EXPECT_TRUE(run_child(start_args(), std::nullopt, k).killed);
    ASSERT_NO_FATAL_FAILURE(new_build_completes_the_install());
  }
  std::printf("stopped before each of %zu download steps and %zu first-start steps\n", download_steps.size(),
              start_steps.size());
}

// Killed at random moments of the same two runs. VEXLO_UPDATE_CRASH_RUNS
// sets the number of rounds (20 unless told; bench/update_crash runs 200).
TEST_F(CrashRecovery, KilledAtRandomMomentsTheStoreStillStarts) {
  const char* runs = std::getenv("VEXLO_UPDATE_CRASH_RUNS");
  const int rounds = runs ? std::atoi(runs) : 20;
  serve_release();
  // How long each run takes unkilled, to spread the kills over it.
  const auto download_time = run_child(download_args(), std::nullopt).took;
  const auto start_time = run_child(start_args(), std::nullopt).took;
  ASSERT_TRUE(EnrollmentStore::enroll(root, kTargetHead, channel()).ok());
  std::mt19937 random(20261217);
  int killed_downloads = 0, killed_starts = 0;
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    fresh_root();
    const auto d = std::chrono::microseconds(random() % (download_time.count() + 1));
    if (run_child(download_args(), d).killed) ++killed_downloads;
    ASSERT_NO_FATAL_FAILURE(old_build_reaches_the_pending_install());
    const auto s = std::chrono::microseconds(random() % (start_time.count() + 1));
    if (run_child(start_args(), s).killed) ++killed_starts;
    ASSERT_NO_FATAL_FAILURE(new_build_completes_the_install());
  }
  std::printf("killed %d of %d downloads and %d of %d first starts (unkilled: %lld us and %lld us)\n",
              killed_downloads, rounds, killed_starts, rounds, static_cast<long long>(download_time.count()),
              static_cast<long long>(start_time.count()));
}

// The processes whose command line or image names `needle`.
std::vector<pid_t> processes_naming(const std::string& needle) {
  std::vector<pid_t> found;
  std::error_code ec;
  for (const auto& e : stdfs::directory_iterator("/proc", ec)) {
    const std::string name = e.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string cmdline;
    try {
      std::ifstream in(e.path() / "cmdline", std::ios::binary);
      cmdline.assign(std::istreambuf_iterator<char>(in), {});
    } catch (const std::ios_base::failure&) {
      continue;  // it ended while being read (the read fails with ESRCH)
    }
    std::error_code link_ec;
    const std::string exe = stdfs::read_symlink(e.path() / "exe", link_ec).string();
    if (cmdline.find(needle) != std::string::npos || exe.find(needle) != std::string::npos)
      found.push_back(static_cast<pid_t>(std::stol(name)));
  }
  return found;
}

bool wait_none_naming(const std::string& needle) {
  for (int i = 0; i < 1200; ++i) {
    if (processes_naming(needle).empty()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return false;
}

// The guardian stopped just before each call by which it changes a file
// after the commit: its attempt log, the installer's staging, its own
// folder's removal. The build the files then select starts (the old one
// unless the installer ran to its end), and a new hand-off installs without
// anything deleted by hand.
TEST_F(CrashRecovery, GuardianStoppedBeforeEveryFileStepTheNextHandOffInstalls) {
  const stdfs::path log = scratch_dir() / "guardian-steps.log";
  stdfs::remove(log);
  ::setenv("LD_PRELOAD", stopper_path().c_str(), 1);
  ::setenv("VEXLO_TEST_STOP_IMAGE", std::string(kGuardianImageName).c_str(), 1);
  ::setenv("VEXLO_TEST_STEP_LOG", log.c_str(), 1);
  ::setenv("VEXLO_TEST_STOP_AT", "0", 1);
  // The program and its guardian inherit the preload; in a sanitizer build
  // they must also be told to accept it ahead of their runtime.
  const char* asan = std::getenv("ASAN_OPTIONS");
  struct Unset {
    std::optional<std::string> asan_options;
    ~Unset() {
      for (const char* name : {"LD_PRELOAD", "VEXLO_TEST_STOP_IMAGE", "VEXLO_TEST_STEP_LOG", "VEXLO_TEST_STOP_AT"})
        ::unsetenv(name);
      if (asan_options)
        ::setenv("ASAN_OPTIONS", asan_options->c_str(), 1);
      else
        ::unsetenv("ASAN_OPTIONS");
    }
  } unset{asan ? std::optional<std::string>(asan) : std::nullopt};
  ::setenv("ASAN_OPTIONS", (asan ? std::string(asan) + ":" : std::string()).append("verify_asan_link_order=0").c_str(), 1);
  download_candidate();
  {
    ProgramRun run = run_program("commit");
    const stdfs::path folder = run.first("launched");
    ASSERT_FALSE(folder.empty());
    ASSERT_TRUE(wait_gone(folder));
    ASSERT_NO_FATAL_FAILURE(new_build_completes_the_install());
  }
  ::unsetenv("VEXLO_TEST_STEP_LOG");
  const std::vector<std::string> steps = steps_of(log);
  ASSERT_GE(steps.size(), 5u);
  int installed_anyway = 0, folders_left = 0, staging_left_count = 0;
  for (std::size_t k = 1; k <= steps.size(); ++k) {
    SCOPED_TRACE("guardian stopped before " + steps[k - 1]);
    fresh_root();
    stdfs::remove_all(install);
    ::unsetenv("VEXLO_TEST_STOP_AT");
    download_candidate();
    ::setenv("VEXLO_TEST_STOP_AT", std::to_string(k).c_str(), 1);
    ProgramRun run = run_program("commit");
    const stdfs::path folder = run.first("launched");
    ASSERT_FALSE(folder.empty()) << (run.lines.empty() ? "" : run.lines[0]);
    ASSERT_TRUE(wait_none_naming((folder / std::string(kGuardianImageName)).string()));
    // An installer already started runs to its end on its own.
    ASSERT_TRUE(wait_none_naming((root / std::string(kStagingPrefix)).string()));
    ::unsetenv("VEXLO_TEST_STOP_AT");
    // What a killed guardian leaves behind: no one else removes it, and no
    // later start or hand-off needs it gone.
    if (stdfs::exists(folder)) ++folders_left;
    if (staging_left()) ++staging_left_count;
    stdfs::remove_all(folder);
    if (stdfs::exists(install / "installer-args")) {
      ++installed_anyway;
      ASSERT_NO_FATAL_FAILURE(new_build_completes_the_install());
      continue;
    }
    EXPECT_EQ(start_status(kRunningHead), "pendingInstall");
    stdfs::remove_all(install);
    ProgramRun again = run_program("commit");
    const stdfs::path second = again.first("launched");
    ASSERT_FALSE(second.empty()) << (again.lines.empty() ? "" : again.lines[0]);
    ASSERT_TRUE(wait_gone(second));
    const std::vector<std::string> stages = attempt_stages();
    ASSERT_FALSE(stages.empty());
    EXPECT_EQ(stages.back(), "installer_exited 0");
    EXPECT_EQ(read(install / "vexlo-version"), "0.5.105\n");
    ASSERT_NO_FATAL_FAILURE(new_build_completes_the_install());
  }
  std::printf("guardian stopped before each of its %zu steps; in %d the installer had already started and finished;"
              " its folder was left %d times, a staging folder %d times\n",
              steps.size(), installed_anyway, folders_left, staging_left_count);
  for (const std::string& step : steps) std::printf("  %s\n", step.c_str());
}

}  // namespace
}  // namespace vexlo::updater::testing
