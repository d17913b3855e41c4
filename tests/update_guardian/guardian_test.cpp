// The hand-off of a verified update to the update guardian, with real
// processes: a program (update_guardian_child) that makes the install
// ticket, copies itself into a guardian folder, starts the copy in guardian
// mode, commits and ends; the guardian that waits for it and its web
// process, verifies the pending install again, runs a signed test
// installer (a shell header over a tar payload) and records each step. Then
// the hostile hand-offs, which the guardian refuses before it answers or
// before it installs, each ending with 62.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "../commands/quiet_host.h"
#include "guardian_fixture.h"
#include "vexlo/core/error_text.h"
#include "vexlo/commands/app.h"
#include "vexlo/updater/install_ready_operation.h"
#include "vexlo/update_safety/update_exit_handoff.h"
#include "vexlo/runtime/diagnostics.h"
#include "vexlo/updater/guardian_attempt_log.h"
#include "vexlo/updater/guardian_folder.h"
#include "vexlo/updater/guardian_launcher.h"
#include "vexlo/updater/guardian_mode.h"
#include "vexlo/updater/guardian_pipe.h"
#include "vexlo/updater/guardian_process.h"
#include "vexlo/platform/stop_pipe.h"
#include "vexlo/app/program_states.h"

namespace vexlo::updater::testing {
namespace {

TEST_F(GuardianHandoff, CommittedHandOffInstallsAndTheNextReleaseCompletes) {
  download_candidate();
  const GuardianReaper reaper;
  ProgramRun run = run_program("commit");
  ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0);
  const stdfs::path folder = run.first("launched");
  ASSERT_FALSE(folder.empty()) << (run.lines.empty() ? "" : run.lines[0]);
  EXPECT_EQ(folder.parent_path(), stdfs::canonical(temp));
  const std::optional<int> guardian = reaper.guardian_status();
  EXPECT_TRUE(exited_with(guardian, kGuardianExitInstalled)) << (guardian ? *guardian : -1);
  ASSERT_TRUE(wait_gone(folder));
  EXPECT_EQ(attempt_stages(), (std::vector<std::string>{"committed", "verifying_after_exit", "candidate_verified",
                                                       "launching_installer", "installer_started",
                                                       "installer_exited 0"}));
  EXPECT_EQ(read(install / "vexlo-version"), "0.5.105\n");
  EXPECT_EQ(read(install / "installer-args"), "--passive --update --restart\n");
  EXPECT_FALSE(staging_left());
  EXPECT_EQ(box_lines(), "");
  EXPECT_TRUE(stdfs::is_empty(temp));

  // The new release's first start: the journal takes the receipt and the
  // candidate files are proved and deleted.
  auto store = EnrollmentStore::enroll(root, kTargetHead, channel());
  ASSERT_TRUE(store.ok());
  const EnrollmentRecord& r = (*store)->record();
  EXPECT_TRUE(std::holds_alternative<Established>(r.stage.value));
  ASSERT_TRUE(r.installed_receipt);
  EXPECT_EQ(r.installed_receipt->head, kTargetHead);
  EXPECT_EQ(checkpoint_names(), (std::vector<std::string>{"folder.lock", "payload.bin"}));
}

// The program's own end (the last of its steps stops and joins its waits
// for guardians) comes while the hand-off goes on: the guardian is the
// process that outlives it, and installs.
TEST_F(GuardianHandoff, TheProgramsEndStopsItsWaitAndTheGuardianInstalls) {
  download_candidate();
  const GuardianReaper reaper;
  ProgramRun run = run_program("end-joins");
  ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0);
  const stdfs::path folder = run.first("launched");
  ASSERT_FALSE(folder.empty()) << (run.lines.empty() ? "" : run.lines[0]);
  const std::optional<int> guardian = reaper.guardian_status();
  EXPECT_TRUE(exited_with(guardian, kGuardianExitInstalled)) << (guardian ? *guardian : -1);
  EXPECT_TRUE(wait_gone(folder));
  EXPECT_EQ(attempt_stages(), (std::vector<std::string>{"committed", "verifying_after_exit", "candidate_verified",
                                                       "launching_installer", "installer_started",
                                                       "installer_exited 0"}));
  EXPECT_EQ(read(install / "vexlo-version"), "0.5.105\n");
  EXPECT_EQ(box_lines(), "");
}

// After the commit: the installer's failure, and every doubt about the
// program's end or the candidate, each 62 with its box and no install (the
// guardian's own exit status, read as the subreaper's).
TEST_F(GuardianHandoff, CommittedHandOffsThatMustNotInstall) {
  struct Row {
    std::string behaviour;
    std::string installer_exit;
    std::string config;
    std::vector<std::string> stages;
    std::string box;
  };
  const std::vector<std::string> refused{"committed", "verifying_after_exit", "verification_failed"};
  const std::vector<Row> rows = {
      {"commit", "5", "",
       {"committed", "verifying_after_exit", "candidate_verified", "launching_installer", "installer_started",
        "installer_exited 5", "installer_failed 5"},
       "box 4\n"},
      {"no-receipt", "", "", refused, "box 0\n"},
      {"change-artifact", "", "", refused, "box 0\n"},
      {"keep-browser", "", "\"exit_limit_ms\":1000", refused, "box 0\n"},
  };
  download_candidate();
  const GuardianReaper reaper;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.behaviour + " " + row.installer_exit);
    if (row.installer_exit.empty()) ::unsetenv("VEXLO_TEST_INSTALLER_EXIT");
    else ::setenv("VEXLO_TEST_INSTALLER_EXIT", row.installer_exit.c_str(), 1);
    write_config(row.config);
    stdfs::remove(boxes);
    stdfs::remove_all(install);
    ProgramRun run = run_program(row.behaviour);
    const stdfs::path folder = run.first("launched");
    ASSERT_FALSE(folder.empty());
    const std::optional<int> guardian = reaper.guardian_status();
    EXPECT_TRUE(exited_with(guardian, kGuardianExitFailed)) << (guardian ? *guardian : -1);
    EXPECT_TRUE(wait_gone(folder));
    // The web process the program left running is the test's orphan now.
    if (row.behaviour == "keep-browser") {
      const pid_t browser = static_cast<pid_t>(std::stol(run.first("browser")));
      ::kill(browser, SIGKILL);
      ::waitpid(browser, nullptr, 0);
    }
    EXPECT_EQ(attempt_stages(), row.stages);
    // The message box is its own process and may write its line a moment
    // after the hand-off folder has gone.
    for (int i = 0; i < 100 && box_lines() != row.box; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(box_lines(), row.box);
    EXPECT_EQ(stdfs::exists(install / "installer-args"), row.installer_exit == "5");
    EXPECT_FALSE(staging_left());
    if (row.behaviour == "change-artifact") {
      // The changed artifact is refused again at every later try.
      std::string bytes = read(checkpoint() / "candidate.artifact");
      bytes.pop_back();
      std::ofstream(checkpoint() / "candidate.artifact", std::ios::binary | std::ios::trunc) << bytes;
    }
  }
}

// The program's install-path stand-in: it starts the guardian it is given
// for the operation (with a web process), commits, and records what it saw.
class CommittingPath final : public update_safety::UpdateInstallPath {
 public:
  CommittingPath(std::string root, ProcessIdentity browser) : root_(std::move(root)), browser_(browser) {}
  Result<void> run_update_install(std::uint64_t operation, update_safety::GuardianLauncher& guardian) override {
    operations.push_back(operation);
    auto running = guardian.launch(root_, operation, {{browser_.pid, browser_.created}});
    if (!running.ok()) return std::move(running).error();
    return (*running)->commit();
  }
  std::vector<std::uint64_t> operations;

 private:
  std::string root_;
  ProcessIdentity browser_;
};

// official_update_install_ready's operation on the real runtime and store:
// its refusals, then a hand-off to the real guardian, which answers and
// takes the commit (and, since this test process does not end, gives up
// waiting for it and installs nothing).
TEST_F(GuardianHandoff, InstallReadyMakesTheTicketAndHandsOver) {
  commands::testing::QuietHost host;
  vexlo::app::ProgramStates states;
  commands::App app(host);
  update_safety::testing::Populated registry;
  registry.register_all_boundaries();
  states.update_safety = std::make_shared<update_safety::UpdateSafety>(registry.safety);
  const std::string identity =
      R"({"schema":1,"app_id":"app.vexlo.desktop","channel":"beta","platform":"linux-x86_64","version":"0.5.104","release_sequence":104,"source_commit":"0123456789abcdef0123456789abcdef01234567"})";
  GuardianLaunchSettings settings;
  settings.temp = temp;
  settings.files = GuardianFiles{child_path(), {}};
  write_config("\"exit_limit_ms\":300");

  auto keyless = make_install_ready_operation(states, OfficialUpdateRuntime::not_configured(), settings);
  EXPECT_EQ(text_of_error(keyless->confirm_update_install_ready(app, "1").error()), "UPDATE_DOWNLOAD_NOT_CONFIGURED");

  serve_release();
  IdentityInputs in;
  in.identity_text = identity;
  in.version_text = "0.5.104";
  in.state_root = root;
  in.safety = registry.safety;
  const ReleaseChannel ch = channel();
  in.open_store = [ch](const stdfs::path& r, const Head& head) -> std::shared_ptr<CandidateStore> {
    auto store = EnrollmentStore::enroll(r, head, ch);
    if (!store) return nullptr;
    return *store;
  };
  auto runtime = init_official_update_runtime(in);
  auto ready = make_install_ready_operation(states, runtime, settings);
  auto state = [&] { return (*json::parse_value(*official_update_download_status(*runtime)))["state"].get<std::string>(); };
  while (state() == "checking") std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(text_of_error(ready->confirm_update_install_ready(app, "1").error()), "UPDATE_DOWNLOAD_NOT_READY");
  Result<std::uint64_t> started = make_error("busy", "");
  do started = start_update_download_worker(*runtime, false);
  while (!started.ok() && started.error().code == "UPDATE_WORKER_BUSY");
  ASSERT_TRUE(started.ok()) << started.error().code;
  while (state() != "ready") {
    ASSERT_NE(state(), "failed");
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }

  auto begun = registry.begin();
  ASSERT_TRUE(begun.ok());
  const std::uint64_t operation = begun->operation;
  const std::string op = std::to_string(operation);
  platform::SessionChildOptions sleeper;
  sleeper.program = "/bin/sleep";
  sleeper.arguments = {"600"};
  auto browser = platform::spawn_in_own_session(sleeper);
  ASSERT_TRUE(browser.ok());
  auto path = std::make_shared<CommittingPath>(root.string(),
                                               *capture_process_identity(static_cast<std::uint32_t>(browser->pid)));
  states.update_install_path = path;
  // Still waiting for the owners' acknowledgements: not saved.
  EXPECT_EQ(text_of_error(ready->confirm_update_install_ready(app, op).error()), "UPDATE_PREPARATION_NOT_READY");
  ASSERT_TRUE(registry.ack_all(operation).ok());
  EXPECT_EQ(text_of_error(ready->confirm_update_install_ready(app, "0" + op).error()), "UPDATE_PREPARATION_NOT_READY");
  EXPECT_EQ(text_of_error(ready->confirm_update_install_ready(app, op + " ").error()), "UPDATE_PREPARATION_NOT_READY");
  // The envelope on disk differs from the verified one: no ticket.
  const std::string envelope_bytes = read(checkpoint() / "candidate.envelope");
  std::ofstream(checkpoint() / "candidate.envelope", std::ios::binary | std::ios::app) << " ";
  EXPECT_EQ(text_of_error(ready->confirm_update_install_ready(app, op).error()), "UPDATE_GUARDIAN_TARGET_INVALID");
  std::ofstream(checkpoint() / "candidate.envelope", std::ios::binary | std::ios::trunc) << envelope_bytes;
  EXPECT_TRUE(path->operations.empty());

  auto handed = ready->confirm_update_install_ready(app, op);
  EXPECT_TRUE(handed.ok()) << (handed.ok() ? "" : text_of_error(handed.error()));
  EXPECT_EQ(path->operations, std::vector<std::uint64_t>{operation});
  // The guardian took the commit, waited in vain for this process to end,
  // and removed its folder.
  for (int i = 0; i < 1200 && !stdfs::is_empty(temp); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  for (int i = 0; i < 1200 && attempt_stages().size() < 3; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(stdfs::is_empty(temp));
  EXPECT_EQ(attempt_stages(), (std::vector<std::string>{"committed", "verifying_after_exit", "verification_failed"}));
  EXPECT_FALSE(stdfs::exists(install / "installer-args"));
  ::kill(browser->pid, SIGKILL);
  ::waitpid(browser->pid, nullptr, 0);
}

// A folder whose creation was cut short before its first record holds only
// its lock (and perhaps the marker): it is made again at the next start. A
// foreign entry keeps it, and the store refused.
TEST_F(GuardianHandoff, UnfinishedFolderCreationIsMadeAgain) {
  const stdfs::path journal = root / std::string(kJournalFolderName);
  stdfs::create_directories(journal);
  std::ofstream(journal / std::string(kFolderLockName)) << "";
  std::ofstream(journal / std::string(kMarkerName)) << "replacement pending\n";
  {
    auto store = EnrollmentStore::enroll(root, kRunningHead, channel());
    ASSERT_TRUE(store.ok()) << int(fault_value(store.error()));
    EXPECT_TRUE(std::holds_alternative<Established>((*store)->record().stage.value));
  }
  stdfs::remove_all(root);
  stdfs::create_directories(journal);
  std::ofstream(journal / std::string(kFolderLockName)) << "";
  std::ofstream(journal / "notes.txt") << "kept";
  EXPECT_FALSE(EnrollmentStore::enroll(root, kRunningHead, channel()).ok());
  EXPECT_TRUE(stdfs::exists(journal / "notes.txt"));
}

// The launcher against stand-in guardians: an answer in lower case, and
// silence for the launcher's own 10 s; either way the stand-in is sent
// "CANCEL <nonce>" and the folder is removed once the stand-in has ended.
TEST_F(GuardianHandoff, LauncherRefusesAWrongOrMissingAnswer) {
  download_candidate();
  const stdfs::path log = scratch_dir() / "stand-in.log";
  for (const auto& [kind, code] : std::vector<std::pair<std::string, std::string>>{
           {"lower", "UPDATE_GUARDIAN_ACK_INVALID"}, {"silent", "UPDATE_GUARDIAN_ACK_TIMEOUT"}}) {
    SCOPED_TRACE(kind);
    stdfs::remove(log);
    write_config("\"stand_in\":\"" + kind + "\",\"stand_in_log\":\"" + log.string() + "\"");
    const auto started = std::chrono::steady_clock::now();
    ProgramRun run = run_program("commit");
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(run.first("refused"), code);
    EXPECT_EQ(run.lines.back(), "folder-removed");
    EXPECT_TRUE(stdfs::is_empty(temp));
    // Silence is waited out for the whole limit, never less.
    if (kind == "silent") {
      EXPECT_GE(took, std::chrono::seconds(10));
    }
    const std::string lines = read(log);
    ASSERT_EQ(lines.rfind("request ", 0), 0u) << lines;
    const std::string nonce = lines.substr(8, lines.find('\n') - 8);
    EXPECT_EQ(lines, "request " + nonce + "\nCANCEL " + nonce + "\n");
  }
  EXPECT_FALSE(stdfs::exists(root / std::string(kAttemptLogName)));
}

// "READY <nonce>" ended by a carriage return and a line feed is the
// guardian's answer: the program commits to it.
TEST_F(GuardianHandoff, LauncherAcceptsAnAnswerEndedByCrLf) {
  download_candidate();
  const stdfs::path log = scratch_dir() / "stand-in-crlf.log";
  stdfs::remove(log);
  write_config("\"stand_in\":\"crlf\",\"stand_in_log\":\"" + log.string() + "\"");
  ProgramRun run = run_program("commit");
  const stdfs::path folder = run.first("launched");
  ASSERT_FALSE(folder.empty()) << (run.lines.empty() ? "" : run.lines[0]);
  EXPECT_EQ(run.first("commit"), "");
  // The stand-in writes down the commit once it has read it.
  for (int i = 0; i < 1200 && read(log).find("COMMIT") == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  const std::string lines = read(log);
  ASSERT_EQ(lines.rfind("request ", 0), 0u) << lines;
  const std::string nonce = lines.substr(8, lines.find('\n') - 8);
  EXPECT_EQ(lines, "request " + nonce + "\nCOMMIT " + nonce + "\n");
  // A stand-in removes no folder of its own.
  stdfs::remove_all(folder);
}

// The store's folders are held by one process at a time: the other is
// refused at once with 11 and changes nothing, either way round.
TEST_F(GuardianHandoff, SecondProcessIsRefusedTheStore) {
  { ASSERT_TRUE(EnrollmentStore::enroll(root, kRunningHead, channel()).ok()); }
  const std::string journal_before = read(root / std::string(kJournalFolderName) / std::string(kPayloadName));
  platform::SessionChildOptions request;
  request.program = child_path();
  request.arguments = {"hold", root.string()};
  request.pipes = true;
  auto holder = platform::spawn_in_own_session(request);
  ASSERT_TRUE(holder.ok());
  GuardianLineReader reader(holder->output.get());
  auto held = reader.next(kGuardianShortLineLimit);
  ASSERT_TRUE(held.ok());
  EXPECT_EQ(held->text, "held\n");
  EXPECT_EQ(int(fault_value(EnrollmentStore::enroll(root, kRunningHead, channel()).error())), 11);
  EXPECT_EQ(int(fault_value(ProtectedFolder::open(root / std::string(kJournalFolderName),
                                                  *release_policy_digest(channel().policy)).error())),
            11);
  holder->input.reset();
  int status = 0;
  ::waitpid(holder->pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(read(root / std::string(kJournalFolderName) / std::string(kPayloadName)), journal_before);

  auto store = EnrollmentStore::enroll(root, kRunningHead, channel());
  ASSERT_TRUE(store.ok());
  ProgramRun refused = run_program_args({"hold", root.string()});
  EXPECT_EQ(refused.lines, std::vector<std::string>{"refused 11"});
}

// A guardian that never answers is given up on at the launcher's own limit
// of ten seconds, not before.
TEST_F(GuardianHandoff, ASilentGuardianIsGivenTenSeconds) {
  download_candidate();
  write_config("\"stand_in\":\"silent\"");
  const auto started = std::chrono::steady_clock::now();
  ProgramRun run = run_program("commit");
  const auto waited = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(run.first("refused"), "UPDATE_GUARDIAN_ACK_TIMEOUT");
  EXPECT_GE(waited, std::chrono::seconds(10));
  EXPECT_EQ(run.lines.back(), "folder-removed");
}

// The guardian driven over its pipes by the test, as a hostile or broken
// program would: every refusal before "READY" or before the commit ends
// with 62, no box, and no attempt log.
class GuardianRefusals : public GuardianHandoff {
 protected:
  struct Answer {
    std::string ack;
    int status = -1;
  };
  // Starts the guardian (the child binary itself), sends `lines`, reads its
  // answer until it ends. With `close_after` false its input stays open
  // until it has ended by itself.
  Answer drive(const std::vector<std::string>& lines, bool close_after = true) {
    platform::SessionChildOptions request;
    request.program = child_path();
    request.arguments = {kGuardianSwitch};
    request.pipes = true;
    auto started = platform::spawn_in_own_session(request);
    EXPECT_TRUE(started.ok());
    if (!started.ok()) return {};
    for (const std::string& line : lines) write_guardian_line(started->input.get(), line);
    if (close_after) started->input.reset();
    Answer answer;
    GuardianLineReader reader(started->output.get());
    auto ack = reader.next(kGuardianShortLineLimit);
    if (ack.ok()) answer.ack = ack->text;
    if (close_after) started->input.reset();
    ::waitpid(started->pid, &answer.status, 0);
    return answer;
  }

  HandoffRequest request_for(const HandoffBinding& binding, const ProcessIdentity& browser) {
    HandoffRequest r;
    r.version = kHandoffProtocolVersion;
    r.operation = 9;
    r.nonce = make_guardian_nonce();
    r.root = root;
    r.parent = *capture_process_identity(static_cast<std::uint32_t>(::getpid()));
    r.browsers = {browser};
    r.candidate = binding;
    return r;
  }
  static std::string line_of(const HandoffRequest& r) { return *encode_handoff_request(r) + "\n"; }
  static int exit_code(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }
};

TEST_F(GuardianRefusals, HostileHandOffsAreRefused) {
  download_candidate();
  HandoffBinding binding;
  {
    auto store = EnrollmentStore::enroll(root, kRunningHead, channel());
    ASSERT_TRUE(store.ok());
    ASSERT_TRUE((*store)->verify_and_promote().ok());
    auto ticket = (*store)->prepare_install_ticket();
    ASSERT_TRUE(ticket.ok());
    binding = ticket->binding;
  }
  platform::SessionChildOptions sleeper;
  sleeper.program = "/bin/sleep";
  sleeper.arguments = {"600"};
  auto browser_process = platform::spawn_in_own_session(sleeper);
  ASSERT_TRUE(browser_process.ok());
  const ProcessIdentity browser = *capture_process_identity(static_cast<std::uint32_t>(browser_process->pid));
  const HandoffRequest good = request_for(binding, browser);

  // An honest hand-off is answered, then cancelled: nothing installed.
  Answer answered = drive({line_of(good), "CANCEL " + good.nonce + "\n"});
  EXPECT_EQ(answered.ack, "READY " + good.nonce + "\n");
  EXPECT_EQ(exit_code(answered.status), 62);

  struct Row {
    std::string name;
    std::vector<std::string> lines;
    bool answered = false;
  };
  HandoffRequest other_start = good;
  other_start.parent.created += 1;
  HandoffRequest twice = good;
  twice.browsers = {browser, browser};
  HandoffRequest parent_as_browser = good;
  parent_as_browser.browsers = {good.parent};
  HandoffRequest other_build = good;
  other_build.candidate.from_commit = std::string(40, 'f');
  HandoffRequest tampered = good;
  tampered.candidate.artifact_sha256 = std::string(64, 'e');  // checked again after the program's end
  HandoffRequest ended_parent = good;
  ended_parent.parent = browser;
  ended_parent.parent.pid += 100000;
  const std::vector<Row> rows = {
      {"nothing sent", {}},
      {"parent start time differs", {line_of(other_start)}},
      {"a browser twice", {line_of(twice)}},
      {"the parent as browser", {line_of(parent_as_browser)}},
      {"another build's binding", {line_of(other_build)}},
      {"a parent that is gone", {line_of(ended_parent)}},
      {"not JSON", {"{\"version\":2\n"}},
      {"commit with another nonce", {line_of(good), "COMMIT " + make_guardian_nonce() + "\n"}, true},
      {"commit of 129 bytes", {line_of(good), "COMMIT " + good.nonce + std::string(129 - 8 - good.nonce.size(), '\r') + "\n"}, true},
      {"no commit line", {line_of(good)}, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Answer a = drive(row.lines);
    EXPECT_EQ(!a.ack.empty(), row.answered) << a.ack;
    EXPECT_EQ(exit_code(a.status), 62);
  }
  // A commit of exactly 128 bytes with trailing line breaks is a commit.
  EXPECT_TRUE(commit_line_accepted("COMMIT " + good.nonce + std::string(128 - 7 - good.nonce.size(), '\n'), good.nonce));
  EXPECT_FALSE(commit_line_accepted("COMMIT " + good.nonce + " \n", good.nonce));

  // Answered, then no commit within the (test's) limit while the program
  // keeps the pipe open.
  write_config("\"commit_limit_ms\":300");
  Answer uncommitted = drive({line_of(good)}, false);
  EXPECT_EQ(uncommitted.ack, "READY " + good.nonce + "\n");
  EXPECT_EQ(exit_code(uncommitted.status), 62);

  // No hand-off within the guardian's own 10 s.
  write_config();
  const auto started = std::chrono::steady_clock::now();
  Answer silent = drive({}, false);
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  EXPECT_EQ(exit_code(silent.status), 62);
  EXPECT_EQ(box_lines(), "");
  EXPECT_FALSE(stdfs::exists(root / std::string(kAttemptLogName)));
  EXPECT_FALSE(stdfs::exists(install / "installer-args"));
  ::kill(browser_process->pid, SIGKILL);
  ::waitpid(browser_process->pid, nullptr, 0);
  (void)tampered;
}

// The waits the program's guardian and launcher keep when nothing shortens
// them: the hand-off 10 s, the commit 30 s, the web processes' end 60 s, the
// answer 10 s.
TEST(GuardianLimits, OrdinaryWaits) {
  const GuardianSetup setup;
  EXPECT_EQ(setup.handoff_limit, std::chrono::seconds(10));
  EXPECT_EQ(setup.commit_limit, std::chrono::seconds(30));
  EXPECT_EQ(setup.exit_limit, std::chrono::seconds(60));
  EXPECT_EQ(GuardianLaunchSettings{}.ack_limit, std::chrono::seconds(10));
}

// The line rule on a real pipe.
TEST(GuardianPipe, LinesAreBoundedAndKeptApart) {
  struct Row {
    std::string sent;
    std::size_t limit;
    std::vector<std::string> expected;  // lines, then the final code
  };
  const std::string long_line = std::string(8191, 'x') + "\n";
  const std::vector<Row> rows = {
      {long_line, 8192, {long_line, "UPDATE_GUARDIAN_PIPE_LIMIT"}},
      {"x" + long_line, 8192, {"UPDATE_GUARDIAN_PIPE_LIMIT"}},
      {"READY A\r\nCOMMIT A\n", 128, {"READY A\r\n", "COMMIT A\n", "UPDATE_GUARDIAN_PIPE_LIMIT"}},
      {"half", 128, {"UPDATE_GUARDIAN_PIPE_LIMIT"}},
      {"", 128, {"UPDATE_GUARDIAN_PIPE_LIMIT"}},
      {"\xff\xfe\n", 128, {"UPDATE_GUARDIAN_PIPE_UTF8"}},
  };
  for (const Row& row : rows) {
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    std::thread writer([&] {
      // Sent in two writes: a line may arrive in pieces.
      const std::size_t half = row.sent.size() / 2;
      write_guardian_line(p[1], row.sent.substr(0, half));
      write_guardian_line(p[1], row.sent.substr(half));
      ::close(p[1]);
    });
    GuardianLineReader reader(p[0]);
    std::vector<std::string> got;
    for (;;) {
      auto line = reader.next(row.limit);
      if (!line.ok()) {
        got.push_back(text_of_error(line.error()));
        break;
      }
      got.push_back(line->text);
    }
    writer.join();
    ::close(p[0]);
    EXPECT_EQ(got, row.expected);
  }
}

// A reader whose owner gives the stop ends without a line, so its thread
// can be joined while the other side still keeps the pipe open; a line
// already read is still handed over.
TEST(GuardianPipe, AStoppedReadEndsAndItsThreadIsJoined) {
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  auto stop = platform::StopPipe::make();
  ASSERT_TRUE(stop.ok());
  ASSERT_TRUE(write_guardian_line(p[1], "READY A\n"));
  std::vector<std::string> got;
  std::thread reader([&] {
    GuardianLineReader lines(p[0], stop->fd());
    for (int i = 0; i < 2; ++i) {
      auto line = lines.next(kGuardianShortLineLimit);
      got.push_back(line.ok() ? line->text : text_of_error(line.error()));
    }
  });
  // Only once the first line is in is the stop given, so the second read
  // is the one that is stopped.
  for (int i = 0; i < 200; ++i) {
    pollfd drained{p[0], POLLIN, 0};
    if (::poll(&drained, 1, 0) == 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  stop->give();
  reader.join();
  EXPECT_EQ(got, (std::vector<std::string>{"READY A\n", "UPDATE_GUARDIAN_PIPE_READ"}));
  ::close(p[0]);
  ::close(p[1]);
}

int cleanup_events(const std::string& session) {
  int count = 0;
  std::ifstream events(stdfs::path(session) / "events.jsonl");
  for (std::string line; std::getline(events, line);)
    count += line.find("\"guardian-helper-cleanup-unconfirmed\"") != std::string::npos;
  return count;
}

// The folder's clean-up deletes exactly what it copied, or nothing and
// records one event.
TEST(GuardianFolderCleanup, ForeignEntriesKeepEverything) {
  const stdfs::path temp = scratch_dir() / "folder-cleanup";
  stdfs::remove_all(temp);
  stdfs::create_directories(temp);
  ::setenv("XDG_DATA_HOME", (temp / "data").c_str(), 1);
  runtime::init_runtime_diagnostics();
  const auto session = runtime::diagnostics_session_folder();
  ASSERT_TRUE(session.has_value());
  const std::string nonce = make_guardian_nonce();
  EXPECT_EQ(text_of_error(GuardianFolder::create(temp, nonce.substr(0, 31)).error()), "UPDATE_GUARDIAN_NONCE_FAILED");
  EXPECT_EQ(text_of_error(GuardianFolder::create(temp, nonce + "G").error()), "UPDATE_GUARDIAN_NONCE_FAILED");
  const stdfs::path source = temp / "source";
  std::ofstream(source) << "image";
  stdfs::path kept;
  {
    auto folder = GuardianFolder::create(temp, "{" + nonce + "}");
    ASSERT_TRUE(folder.ok());
    EXPECT_EQ(folder->path().filename(), "vexlo-update-helper-" + nonce);
    EXPECT_EQ(text_of_error(GuardianFolder::create(temp, nonce).error()), "UPDATE_GUARDIAN_TEMP_FAILED");
    ASSERT_TRUE(folder->copy_in(source, kGuardianImageName).ok());
    EXPECT_EQ(text_of_error(folder->copy_in(source, kGuardianImageName).error()), "UPDATE_GUARDIAN_COPY_FAILED");
    EXPECT_EQ(text_of_error(folder->copy_in(source, "VEXLO-UPDATE-GUARDIAN").error()), "UPDATE_GUARDIAN_COPY_FAILED");
    stdfs::create_symlink(source, temp / "link");
    EXPECT_EQ(text_of_error(folder->copy_in(temp / "link", "libx.so.1").error()), "UPDATE_GUARDIAN_IMAGE_FAILED");
    folder->set_in_use(true);
    EXPECT_EQ(text_of_error(folder->clean().error()), "UPDATE_GUARDIAN_CLEANUP_RUNNING");
    folder->set_in_use(false);
    std::ofstream(folder->path() / "foreign") << "x";
    EXPECT_EQ(text_of_error(folder->clean().error()), "UPDATE_GUARDIAN_CLEANUP_UNCERTAIN");
    kept = folder->path();
    EXPECT_EQ(cleanup_events(*session), 0);
  }  // the release records the doubt and deletes nothing
  EXPECT_EQ(cleanup_events(*session), 1);
  EXPECT_TRUE(stdfs::exists(kept / "foreign"));
  EXPECT_TRUE(stdfs::exists(kept / std::string(kGuardianImageName)));
  {
    auto folder = GuardianFolder::create(temp, make_guardian_nonce());
    ASSERT_TRUE(folder.ok());
    ASSERT_TRUE(folder->copy_in(source, kGuardianImageName).ok());
    EXPECT_TRUE(folder->clean().ok());
    EXPECT_TRUE(folder->clean().ok());
    EXPECT_FALSE(stdfs::exists(folder->path()));
  }
}

// The attempt log: started empty, at most 16 lines; disabled (and the file
// left as it is) behind a linked folder or with a second hard link.
TEST(GuardianAttemptLogFile, BoundedAndNeverThroughALink) {
  const stdfs::path base = scratch_dir() / "attempt-log";
  stdfs::remove_all(base);
  stdfs::create_directories(base / "root");
  const stdfs::path file = base / "root" / std::string(kAttemptLogName);
  std::ofstream(file) << "old\n";
  auto read_file = [](const stdfs::path& p) {
    std::ifstream in(p);
    return std::string{std::istreambuf_iterator<char>(in), {}};
  };
  {
    GuardianAttemptLog log(base / "root", 3);
    ASSERT_TRUE(log.enabled());
    for (int i = 0; i < 20; ++i) log.append(GuardianStage::InstallerExited, 5);
  }
  const std::string text = read_file(file);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 16);
  EXPECT_EQ(text.find("old"), std::string::npos);
  EXPECT_NE(text.find(R"("operation":3,)"), std::string::npos);
  EXPECT_NE(text.find(R"("stage":"installer_exited","code":5})"), std::string::npos);

  stdfs::create_directory_symlink(base / "root", base / "linked");
  {
    GuardianAttemptLog log(base / "linked", 3);
    EXPECT_FALSE(log.enabled());
    log.append(GuardianStage::Committed);
  }
  stdfs::create_hard_link(file, base / "second-link");
  {
    GuardianAttemptLog log(base / "root", 4);
    EXPECT_FALSE(log.enabled());
    log.append(GuardianStage::Committed);
  }
  EXPECT_EQ(read_file(file), text);
  EXPECT_FALSE(GuardianAttemptLog(base / "root" / ".." / "root", 5).enabled());
}

// The ticket refuses what is not the pending install.
TEST_F(GuardianHandoff, TicketNeedsThePendingInstallAndItsFiles) {
  {
    auto store = EnrollmentStore::enroll(root, kRunningHead, channel());
    ASSERT_TRUE(store.ok());
    EXPECT_EQ(int(fault_value((*store)->prepare_install_ticket().error())), 13);
  }
  download_candidate();
  auto store = EnrollmentStore::enroll(root, kRunningHead, channel());
  ASSERT_TRUE(store.ok());
  // Right after a start the slot holds nothing until the pair is verified.
  EXPECT_EQ(int(fault_value((*store)->prepare_install_ticket().error())), 13);
  ASSERT_TRUE((*store)->verify_and_promote().ok());
  auto ticket = (*store)->prepare_install_ticket();
  ASSERT_TRUE(ticket.ok());
  EXPECT_EQ(ticket->binding.envelope_digest, sha256_hex(read(checkpoint() / "candidate.envelope")));
  EXPECT_EQ(ticket->binding.target_version, "0.5.105");
  EXPECT_EQ(ticket->binding.from_version, "0.5.104");
  EXPECT_TRUE(recheck_ticket_artifact(*ticket).ok());
  // An envelope on disk that is not the slot's: 2.
  const std::string envelope_bytes = read(checkpoint() / "candidate.envelope");
  std::ofstream(checkpoint() / "candidate.envelope", std::ios::binary | std::ios::app) << " ";
  EXPECT_EQ(int(fault_value((*store)->prepare_install_ticket().error())), 2);
  std::ofstream(checkpoint() / "candidate.envelope", std::ios::binary | std::ios::trunc) << envelope_bytes;
  // The artifact changed after the ticket: its last check refuses it.
  std::ofstream(checkpoint() / "candidate.artifact", std::ios::binary | std::ios::app) << "#";
  EXPECT_FALSE(recheck_ticket_artifact(*ticket).ok());
}

}  // namespace
}  // namespace vexlo::updater::testing
