// The keyed test build "a", installed in a folder of the user's, killed at
// each step of the update road that changes the updater's files: its first
// start (the enrollment's creation), the download to the pending install
// (publication, the pending-install write, each protected-folder
// replacement), the hand-off to the guardian (each of the guardian's steps)
// and build "b"'s first start (completion, candidate clean-up); then at
// random moments. After each kill the build the files select (whatever the
// install folder holds) starts as the user would start it, builds its main
// window and reports a status of a start, its store open; each case ends
// with a full install that succeeds. Nothing is deleted by hand in between.
//
// A preloaded library stops the program just before the chosen call,
// numbering only the calls on the updater's own files (the store folders,
// the staging folder, the guardian's folder), so a run's steps are the same
// from run to run.
//
// The program is never waited for by the clock: the test polls its answers
// and its files.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>

#include "keyed_release.h"
#include "vexlo/updater/enrollment_store.h"
#include "vexlo/updater/guardian_attempt_log.h"
#include "vexlo/updater/guardian_folder.h"
#include "vexlo/updater/installer_launch.h"
#include "vexlo/updater/update_http.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include "../app/program_questions.h"
#include "../capture/program_fixture.h"
#include "keyed_installer.h"

namespace vexlo::test {
namespace {

using nlohmann::json;

fs::path state_root() { return fs::path(std::getenv("XDG_DATA_HOME")) / "vexlo"; }
fs::path runtime_root() { return fs::path(std::getenv("XDG_RUNTIME_DIR")); }

// A run of the program with extra variables in its environment; ended with
// SIGKILL when the test lets go of it while it still runs.
class ProgramRun {
 public:
  ProgramRun(const fs::path& program, const fs::path& log, const std::vector<std::string>& extra) : log_(log) {
    std::vector<std::string> text;
    for (char** e = environ; *e; ++e) {
      const std::string entry = *e;
      bool replaced = false;
      for (const auto& x : extra) replaced = replaced || entry.substr(0, entry.find('=') + 1) == x.substr(0, x.find('=') + 1);
      if (!replaced) text.push_back(entry);
    }
    text.insert(text.end(), extra.begin(), extra.end());
    std::vector<char*> envp;
    for (auto& t : text) envp.push_back(t.data());
    envp.push_back(nullptr);
    const std::string path = program.string();
    char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    ok_ = ::posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv, envp.data()) == 0;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~ProgramRun() { end(SIGKILL); }
  ProgramRun(const ProgramRun&) = delete;
  ProgramRun& operator=(const ProgramRun&) = delete;
  bool ok() const { return ok_; }
  // Whether it has ended (reaped), waiting up to `limit`; `status` then
  // holds its wait status.
  bool ended(std::chrono::milliseconds limit) {
    if (!ok_) return true;
    return wait_for([&] {
      if (::waitpid(pid_, &status_, WNOHANG) != pid_) return false;
      ok_ = false;
      return true;
    }, limit);
  }
  int status() const { return status_; }
  // What it wrote on standard error.
  std::string log() const { return keyed::read_file(log_); }
  bool killed() const { return WIFSIGNALED(status_) && WTERMSIG(status_) == SIGKILL; }
  void end(int signal) {
    if (!ok_) return;
    ::kill(pid_, signal);
    if (!ended(20s)) {
      ::kill(pid_, SIGKILL);
      ended(20s);
    }
  }

 private:
  fs::path log_;
  pid_t pid_ = -1;
  int status_ = 0;
  bool ok_ = false;
};

// Whether a guardian copy started from this test's runtime folder still
// runs (other tests on the machine may run guardians of their own).
bool guardian_running() {
  const fs::path ours = fs::canonical(runtime_root());
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/proc", ec)) {
    const std::string name = e.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const fs::path exe = fs::read_symlink(e.path() / "exe", ec);
    if (!ec && exe.filename() == updater::kGuardianImageName && exe.string().starts_with(ours.string() + "/"))
      return true;
  }
  return false;
}

// One numbered step of a logged run: its number, call and path.
struct Step {
  unsigned long number = 0;
  std::string call;
  std::string path;
};

std::vector<Step> steps_of(const fs::path& log) {
  std::vector<Step> steps;
  std::ifstream in(log);
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    Step s;
    if (fields >> s.number >> s.call >> s.path) steps.push_back(s);
  }
  return steps;
}

// The steps worth a stop: those after which a killed process leaves other
// files than just before. A flush changes nothing a kill can see; opening a
// file the run opened before (its lock file, say) changes nothing either,
// unless it was removed or replaced since; of a run of writes to one file
// the first and the last are kept (a download writes its installer piece
// after piece, and a stop between two pieces is a stop like any other).
std::vector<Step> transition_steps(const std::vector<Step>& all) {
  std::vector<Step> kept;
  std::set<std::string> opened;
  for (std::size_t i = 0; i < all.size(); ++i) {
    const Step& s = all[i];
    if (s.call == "fsync" || s.call == "fdatasync") continue;
    if (s.call == "unlink" || s.call == "unlinkat" || s.call == "remove" || s.call.starts_with("rename"))
      opened.erase(s.path);
    if (s.call.starts_with("open") || s.call == "fopen") {
      if (!opened.insert(s.path).second) continue;
    }
    const bool write = s.call == "write" || s.call == "pwrite";
    auto same = [&](std::size_t j) {
      for (; j < all.size(); ++j) {
        if (all[j].call == "fsync" || all[j].call == "fdatasync") continue;
        return all[j].call == s.call && all[j].path == s.path;
      }
      return false;
    };
    auto same_before = [&] {
      for (std::size_t j = i; j-- > 0;) {
        if (all[j].call == "fsync" || all[j].call == "fdatasync") continue;
        return all[j].call == s.call && all[j].path == s.path;
      }
      return false;
    };
    if (write && same_before() && same(i + 1)) continue;
    kept.push_back(s);
  }
  return kept;
}

// The updater's folders in the profile, copied aside and put back, so each
// stopped run starts from the same files.
void copy_tree(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::remove_all(to, ec);
  fs::create_directories(to);
  for (const auto& e : fs::directory_iterator(from)) {
    const std::string name = e.path().filename().string();
    if (!name.starts_with("official-update-") && !name.starts_with(updater::kStagingPrefix) &&
        name != updater::kAttemptLogName)
      continue;
    fs::copy(e.path(), to / name, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  }
}
void restore_tree(const fs::path& saved) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(state_root(), ec)) {
    const std::string name = e.path().filename().string();
    if (name.starts_with("official-update-") || name.starts_with(updater::kStagingPrefix) ||
        name == updater::kAttemptLogName)
      fs::remove_all(e.path(), ec);
  }
  for (const auto& e : fs::directory_iterator(saved))
    fs::copy(e.path(), state_root() / e.path().filename(), fs::copy_options::recursive | fs::copy_options::copy_symlinks);
}

class KeyedCrash : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = std::make_unique<keyed::KeyedReleaseServer>(tmp() / "release-server");
    ASSERT_TRUE(server_->ok()) << "the feed did not start on its fixed port: " << server_->announced();
    fs::create_directories(install_);
    put_build_a();
    run_bytes_ = installer_run(install_, carried_);
    server_->publish(run_bytes_, keyed::kNextVersion, keyed::kNextSequence, keyed::kNextCommit, "exact", "exact");
    fs::create_directories(state_root());
  }
  void TearDown() override { end_restarted(install_ / "restarted.pid"); }

  void put_build_a() {
    std::error_code ec;
    fs::remove(install_ / "vexlo", ec);
    fs::remove(install_ / "vexlo-version", ec);
    fs::copy_file(build_dir() + "/vexlo-keyed-test-a", install_ / "vexlo");
    fs::permissions(install_ / "vexlo", fs::perms::owner_all);
  }
  // Build "b" put in place as its installer puts it.
  void put_build_b() {
    const fs::path stripped = tmp() / "vexlo-b-stripped";
    if (!fs::exists(stripped)) {
      ASSERT_EQ(std::system(("objcopy --strip-debug " + quote(build_dir() + "/vexlo-keyed-test-b") + " " +
                             quote(stripped.string())).c_str()), 0);
    }
    std::error_code ec;
    fs::remove(install_ / "vexlo", ec);
    fs::copy_file(stripped, install_ / "vexlo");
    fs::permissions(install_ / "vexlo", fs::perms::owner_all);
    std::ofstream(install_ / "vexlo-version") << keyed::kNextVersion << "\n";
  }
  bool b_installed() const { return fs::exists(install_ / "vexlo-version"); }

  fs::path log(const std::string& name) { return tmp() / (name + ".log"); }

  // The preloaded stopper's variables: stop before step `at` (0: log every
  // step to `step_log`) of the updater's files; `image`: only that program.
  std::vector<std::string> stopper(unsigned long at, const fs::path& step_log, const std::string& image = "") {
    const fs::path root = fs::canonical(state_root());
    std::vector<std::string> env{
        "LD_PRELOAD=" + build_dir() + "/tests/libupdate_step_stopper.so",
        "VEXLO_TEST_STOP_AT=" + std::to_string(at),
        "VEXLO_TEST_STOP_UNDER=" + (root / "official-update-").string() + ":" +
            (root / std::string(updater::kStagingPrefix)).string() + ":" + (root / std::string(updater::kAttemptLogName)).string() +
            ":" + (fs::canonical(runtime_root()) / std::string(updater::kGuardianFolderPrefix)).string()};
    if (!step_log.empty()) env.push_back("VEXLO_TEST_STEP_LOG=" + step_log.string());
    if (!image.empty()) env.push_back("VEXLO_TEST_STOP_IMAGE=" + image);
    // A sanitizer build refuses a library preloaded ahead of its runtime
    // unless told not to check; the test's own options are kept.
    const char* asan = std::getenv("ASAN_OPTIONS");
    env.push_back("ASAN_OPTIONS=" + (asan ? std::string(asan) + ":" : std::string()) + "verify_asan_link_order=0");
    return env;
  }

  // The program, started as the user starts it, after a kill: whatever the
  // install folder holds builds its main window, answers a status of a
  // start and has its store open. A build "b" the installer restarted may
  // be running already; the start then hands over to it.
  void expect_starts(const std::string& what) {
    SCOPED_TRACE(what);
    ProgramRun program(install_ / "vexlo", log("recovery"), {});
    ASSERT_TRUE(program.ok());
    std::optional<json> windows;
    ASSERT_TRUE(wait_for([&] {
      windows = keyed_questions::ask("update-windows");
      return windows && windows->is_array() && std::find(windows->begin(), windows->end(), "main") != windows->end();
    }, 90s)) << "no main window: " << (windows ? windows->dump() : "no answer") << "\n"
             << keyed::read_file(log("recovery"));
    // The kill freed the single-instance lock: this start is the running
    // copy, not a later one handing over to a dead one (only a build "b"
    // the installer restarted may run before it).
    if (!fs::exists(install_ / "restarted.pid")) {
      EXPECT_FALSE(program.ended(0ms)) << "the start handed over";
    }
    // A start reports idle, a pending install or a ready one; a clean store
    // is asked by its start-up check at once, which shows as that check's
    // own states. A refused store shows as "recoveryRequired".
    static const std::set<std::string> started{"idle", "pendingInstall", "ready", "checking", "available", "noUpdate"};
    std::string state;
    ASSERT_TRUE(wait_for([&] {
      state = keyed_questions::download_state();
      return state != "checking" && started.count(state);
    }, 60s)) << state;
    program.end(SIGTERM);
    end_restarted(install_ / "restarted.pid");
    // The store opens for the build the files select.
    expect_store_opens();
  }

  void expect_store_opens() {
    const bool next = b_installed();
    const updater::Head head = next ? updater::Head{keyed::kNextVersion, keyed::kNextSequence, keyed::kNextCommit}
                                    : updater::Head{"0.5.104", 104, std::string(40, 'a')};
    updater::HttpSettings http;
    http.ca_bundle = std::string(VEXLO_KEYED_DIR) + "/ca.pem";
    const updater::ReleaseChannel channel{
        updater::PolicyInputs{updater::encode_base64(keyed::checked_in_key("envelope").pub_text),
                              updater::encode_base64(keyed::checked_in_key("artifact").pub_text), server_->endpoint()},
        http};
    auto store = updater::EnrollmentStore::enroll(state_root(), head, channel);
    EXPECT_TRUE(store.ok()) << (store.ok() ? 255 : static_cast<int>(updater::fault_value(store.error())));
  }

  // Asks for the download until it is ready (from an available release, a
  // pending install or a failed run alike).
  bool reach_ready() {
    std::string state;
    return wait_for([&] {
      state = keyed_questions::download_state();
      if (state == "available" || state == "pendingInstall" || state == "failed" || state == "cancelled" ||
          state == "idle")
        (void)keyed_questions::ask("update-download-check");
      return state == "ready";
    }, 120s);
  }

  // One full install from whatever the files hold: build "a" downloads,
  // saves a preparation and hands itself over; the guardian runs the
  // installer, which starts build "b", whose first start completes the
  // record. A build "b" already in place was installed by an earlier run.
  void expect_install_succeeds() {
    SCOPED_TRACE("full install");
    if (!b_installed()) {
      ProgramRun program(install_ / "vexlo", log("install-a"), {});
      ASSERT_TRUE(program.ok());
      ASSERT_TRUE(reach_ready()) << keyed_questions::download_state() << "\n" << logged_lines({"\"updater\""});
      const std::string operation = prepare();
      ASSERT_FALSE(operation.empty());
      const std::string failed =
          install_saved(install_ / "vexlo", operation, [&](auto limit) { return program.ended(limit); });
      ASSERT_EQ(failed, "") << logged_lines({"\"updater\""}) << program.log();
      EXPECT_TRUE(WIFEXITED(program.status()) && WEXITSTATUS(program.status()) == 0) << program.status();
      ASSERT_TRUE(wait_for([&] { return b_installed() && !keyed::read_file(install_ / "restarted.pid").empty(); }, 120s))
          << "the installer never ran";
    } else {
      end_restarted(install_ / "restarted.pid");
    }
    // Build "b" runs (restarted by the installer or started here) and its
    // own check finds nothing newer.
    std::unique_ptr<ProgramRun> b;
    if (!fs::exists(install_ / "restarted.pid")) b = std::make_unique<ProgramRun>(install_ / "vexlo", log("install-b"), std::vector<std::string>{});
    const auto settled = keyed_questions::wait_download_state("noUpdate", 90s);
    ASSERT_TRUE(settled && settled->value("state", "") == "noUpdate") << (settled ? settled->dump() : "no answer");
    const auto windows = keyed_questions::ask("update-windows");
    ASSERT_TRUE(windows && windows->is_array());
    EXPECT_NE(std::find(windows->begin(), windows->end(), "main"), windows->end()) << windows->dump();
    if (b) b->end(SIGTERM);
    end_restarted(install_ / "restarted.pid");
    EXPECT_EQ(keyed::read_file(install_ / "vexlo-version"), std::string(keyed::kNextVersion) + "\n");
    expect_store_opens();
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(state_root() / std::string(updater::kCheckpointFolderName)))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"folder.lock", "payload.bin"}));
  }

  // The main window shown by a second start, and a preparation saved as its
  // page saves it: the preparation's operation.
  std::string prepare() { return save_preparation(install_ / "vexlo").operation; }

  // The files after build "a"'s first start (enrolled, nothing pending).
  void make_enrolled() {
    ProgramRun a(install_ / "vexlo", log("enrol"), {});
    ASSERT_TRUE(a.ok());
    const auto available = keyed_questions::wait_download_state("available", 90s);
    ASSERT_TRUE(available && available->value("state", "") == "available") << (available ? available->dump() : "no answer");
    a.end(SIGTERM);
  }
  // The files once the download is ready (the install pending).
  void make_ready() {
    ProgramRun a(install_ / "vexlo", log("ready"), {});
    ASSERT_TRUE(a.ok());
    ASSERT_TRUE(reach_ready()) << keyed_questions::download_state();
    a.end(SIGTERM);
  }

  // One stopped run of the program at `install/vexlo` per transition step
  // of `drive` (what the test does with the running program), each from the
  // saved files `saved` (none: a clean profile), each followed by a start.
  void stop_at_every_step(const std::string& phase, const std::optional<fs::path>& saved,
                          const std::function<void()>& prepare_files, const std::function<void(ProgramRun&)>& drive,
                          const std::string& image = "") {
    auto reset = [&] {
      if (saved) {
        restore_tree(*saved);
      } else {
        restore_tree(tmp() / "empty");
      }
      prepare_files();
    };
    fs::create_directories(tmp() / "empty");
    const fs::path step_log = tmp() / (phase + "-steps.log");
    reset();
    {
      ProgramRun logged(install_ / "vexlo", log(phase + "-logged"), stopper(0, step_log, image));
      ASSERT_TRUE(logged.ok());
      drive(logged);
    }
    end_restarted(install_ / "restarted.pid");
    const auto all = steps_of(step_log);
    const auto chosen = transition_steps(all);
    ASSERT_FALSE(chosen.empty()) << phase << ": no step logged";
    std::cerr << phase << ": " << all.size() << " steps, " << chosen.size() << " stopped\n";
    for (const Step& s : chosen) std::cerr << "  " << s.number << " " << s.call << " " << s.path << "\n";
    for (const Step& step : chosen) {
      SCOPED_TRACE(phase + " stopped before step " + std::to_string(step.number) + " " + step.call + " " + step.path);
      reset();
      {
        ProgramRun stopped(install_ / "vexlo", log(phase + "-stopped"), stopper(step.number, {}, image));
        ASSERT_TRUE(stopped.ok());
        drive(stopped);
        // The program itself was stopped there (the guardian's phase stops
        // the guardian instead, after the program's own end).
        if (image.empty()) {
          EXPECT_TRUE(stopped.ended(0ms) && stopped.killed()) << "the step was never reached";
        }
      }
      end_restarted(install_ / "restarted.pid");
      expect_starts(phase + " step " + std::to_string(step.number));
      if (::testing::Test::HasFatalFailure()) return;
    }
  }

  fs::path install_ = tmp() / "install";
  std::unique_ptr<keyed::KeyedReleaseServer> server_;
  std::string run_bytes_;
  std::string carried_;
};

// Waits for a stopped run to be killed (or, past its last step, reaches
// where the unstopped run ends).
void wait_killed_or(ProgramRun& run, const std::function<bool()>& done, std::chrono::milliseconds limit) {
  wait_for([&] { return run.ended(0ms) || done(); }, limit);
}

TEST_F(KeyedCrash, FirstStartStoppedAtEveryStep) {
  stop_at_every_step("enrol", std::nullopt, [] {}, [](ProgramRun& run) {
    wait_killed_or(run, [] { return keyed_questions::download_state() == "available"; }, 90s);
  });
  expect_install_succeeds();
}

TEST_F(KeyedCrash, DownloadStoppedAtEveryStep) {
  make_enrolled();
  const fs::path saved = tmp() / "saved-enrolled";
  copy_tree(state_root(), saved);
  stop_at_every_step("download", saved, [] {}, [](ProgramRun& run) {
    wait_killed_or(run, [] {
      const std::string state = keyed_questions::download_state();
      if (state == "available") (void)keyed_questions::ask("update-download-check");
      return state == "ready";
    }, 120s);
  });
  expect_install_succeeds();
}

TEST_F(KeyedCrash, NextBuildFirstStartStoppedAtEveryStep) {
  make_ready();
  const fs::path saved = tmp() / "saved-ready";
  copy_tree(state_root(), saved);
  stop_at_every_step("next-start", saved, [this] { put_build_b(); }, [](ProgramRun& run) {
    wait_killed_or(run, [] { return keyed_questions::download_state() == "noUpdate"; }, 90s);
  });
  expect_install_succeeds();
}

TEST_F(KeyedCrash, GuardianStoppedAtEveryStep) {
  make_ready();
  const fs::path saved = tmp() / "saved-ready";
  copy_tree(state_root(), saved);
  stop_at_every_step("hand-off", saved, [this] { put_build_a(); std::error_code ec; fs::remove(install_ / "restarted.pid", ec); },
                     [this](ProgramRun& run) {
                       ASSERT_TRUE(reach_ready()) << keyed_questions::download_state();
                       const std::string operation = prepare();
                       ASSERT_FALSE(operation.empty());
                       const std::string failed =
                           install_saved(install_ / "vexlo", operation, [&](auto limit) { return run.ended(limit); });
                       ASSERT_EQ(failed, "") << logged_lines({"\"updater\""}) << run.log();
                       // The guardian runs on; it ends by itself, killed or
                       // having started the installer.
                       wait_for([] { return !guardian_running(); }, 120s);
                     },
                     std::string(updater::kGuardianImageName));
  expect_install_succeeds();
}

TEST_F(KeyedCrash, KilledAtRandomMoments) {
  make_enrolled();
  const fs::path saved = tmp() / "saved-enrolled";
  copy_tree(state_root(), saved);
  make_ready();
  const fs::path saved_ready = tmp() / "saved-ready";
  copy_tree(state_root(), saved_ready);
  const char* rounds_text = std::getenv("VEXLO_KEYED_CRASH_RUNS");
  const int rounds = rounds_text ? std::atoi(rounds_text) : 10;
  std::mt19937 random(20261218);
  int cut_short = 0;
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // Half the rounds kill build "a" during its start and download, half
    // build "b" during its first start, each at a random moment of up to
    // 3 s (about as long as either takes on an idle machine).
    const bool next = round % 2 == 1;
    if (next) {
      restore_tree(saved_ready);
      put_build_b();
    } else {
      restore_tree(saved);
      put_build_a();
    }
    const auto after = std::chrono::milliseconds(std::uniform_int_distribution<int>(200, 3000)(random));
    {
      ProgramRun run(install_ / "vexlo", log("random"), {});
      ASSERT_TRUE(run.ok());
      const auto until = std::chrono::steady_clock::now() + after;
      bool done = false;
      while (std::chrono::steady_clock::now() < until && !done) {
        const std::string state = keyed_questions::download_state();
        if (!next && state == "available") (void)keyed_questions::ask("update-download-check");
        done = next ? state == "noUpdate" : state == "ready";
      }
      if (!done) ++cut_short;
      run.end(SIGKILL);
    }
    expect_starts("random round " + std::to_string(round));
    if (::testing::Test::HasFatalFailure()) return;
  }
  std::cerr << "rounds: " << rounds << ", cut short by the kill: " << cut_short << "\n";
  // The files as the last round left them: its build "a" installs, its
  // build "b" completes what was installed.
  expect_install_succeeds();
}

}  // namespace
}  // namespace vexlo::test
