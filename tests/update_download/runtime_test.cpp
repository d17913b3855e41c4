// The updater's runtime through its page commands: the build identity's
// outcomes, the status reply, and runs started, cancelled and refused. The
// store here is a scripted one whose tasks wait for the test; the real
// enrollment store is exercised in its own tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

#include "../commands/call_and_wait.h"
#include "../commands/quiet_host.h"
#include "../update_safety/fixtures.h"
#include "vexlo/commands/dispatcher.h"
#include "vexlo/updater/record_checks.h"
#include "vexlo/updater/register_commands.h"
#include "vexlo/updater/update_runtime.h"
#include "vexlo/app/program_states.h"

namespace vexlo::updater {
namespace {

using commands::testing::call_and_wait;

// The refusal tests edit this text by replacing substrings, so each piece they search for must
// stay in it. "104," with its comma matches the sequence alone, because the version's 104 is
// followed by a quote.
constexpr std::string_view kIdentity =
    R"({"schema":1,"app_id":"app.vexlo.desktop","channel":"beta","platform":"linux-x86_64","version":"0.5.104","release_sequence":104,"source_commit":"0123456789abcdef0123456789abcdef01234567"})";

// A store whose download waits until the test lets it end or it is
// cancelled; the check answers at once.
class ScriptedStore : public CandidateStore {
 public:
  Result<bool> candidate_absent() override {
    std::lock_guard l(m);
    return absent;
  }
  // Clears cancelled and started for the new run but leaves release alone, so a finish() given
  // before the worker arrives still counts.
  Result<std::uint64_t> begin_download() override {
    std::lock_guard l(m);
    ++generation;
    running = true;
    cancelled = false;
    started = false;
    return generation;
  }
  Status cancel_download(std::uint64_t g) override {
    std::lock_guard l(m);
    // The number must equal the current generation. A successful cancel advances it, so after
    // begin gives 1 and cancel(1) moves it to 2, a second cancel(1) is stale.
    if (g != generation) return update_fault(UpdateFault::StaleGeneration);
    cancelled = true;
    ++generation;
    cv.notify_all();
    return {};
  }
  Status retire_download(std::uint64_t) override { return {}; }
  Result<SlotProgress> download_progress() override {
    std::lock_guard l(m);
    return progress;
  }
  Result<SlotStatus> download_status() override {
    std::lock_guard l(m);
    // Reports the release once promote or resume_pending has set ready; until then the default
    // status stands.
    if (ready) return SlotStatus{SlotPhase::Ready, "0.5.105", 1024};
    return SlotStatus{};
  }
  Status promote(std::uint64_t) override {
    std::lock_guard l(m);
    ready = true;
    absent = false;
    return {};
  }
  Result<std::optional<AvailableRelease>> run_check(std::uint64_t) override {
    // Answers without waiting and touches no shared state, so a run that stops at the check needs
    // no finish().
    return std::optional<AvailableRelease>(AvailableRelease{"0.5.105", 1024});
  }
  Result<bool> run_download(std::uint64_t) override {
    // A unique_lock is needed because the wait gives up m while it blocks; cancel, status and
    // progress calls from other threads can then get in.
    std::unique_lock l(m);
    progress = SlotProgress{1024, 0};
    started = true;
    cv.notify_all();
    // A cancellation ends the wait only while it is not held, but release ends it regardless. With
    // cancelled and hold_cancel both true the worker wakes, finds the condition false and sleeps
    // again.
    cv.wait(l, [&] { return (cancelled && !hold_cancel) || release; });
    running = false;
    // Tested before the success path, so a run that was both cancelled and released still ends as
    // stale and its received count stays 0.
    if (cancelled) return update_fault(UpdateFault::StaleGeneration);
    progress.received = 1024;
    return true;
  }
  Result<std::uint64_t> resume_pending() override {
    std::lock_guard l(m);
    ready = true;
    return generation;
  }

  void wait_started() {
    std::unique_lock l(m);
    // Returns after run_download has set the 1024 total, so a status read next can rely on it.
    // There is no timeout: a run that never reaches the store hangs the test.
    cv.wait(l, [&] { return started; });
  }
  void finish() {
    std::lock_guard l(m);
    // Stays set for the life of the store, so every later download ends without waiting.
    release = true;
    cv.notify_all();
  }
  // While held, a cancelled download has not noticed yet.
  void hold_cancellation(bool held) {
    std::lock_guard l(m);
    hold_cancel = held;
    // The notify matters when the hold is lifted: a worker already cancelled has to look at the
    // condition again.
    cv.notify_all();
  }

  // Guards the fields below. Tests touch absent and generation directly, but just where no run has
  // been started.
  std::mutex m;
  std::condition_variable cv;
  bool absent = true;
  bool running = false;
  bool started = false;
  bool cancelled = false;
  bool release = false;
  bool hold_cancel = false;
  bool ready = false;
  std::uint64_t generation = 0;
  SlotProgress progress;
};

// Drives the real command table and dispatcher against the scripted store. Members are built in
// declaration order, so host must precede app, and table, app and tasks must precede dispatcher.
class UpdateRuntime : public ::testing::Test {
 protected:
  UpdateRuntime() : app(host), dispatcher(table, app, tasks) { register_updater_commands(table, states); }

  // The commands were registered against states before any runtime existed, and they find it there
  // when called; a test may therefore call them both before and after this.
  void install(std::shared_ptr<OfficialUpdateRuntime> r) {
    runtime = r;
    states.official_update_runtime = r;
  }
  IdentityInputs inputs(std::optional<std::string> identity = std::string(kIdentity)) {
    IdentityInputs in;
    in.identity_text = std::move(identity);
    in.version_text = "0.5.104";
    in.state_root = "/nonexistent-state-root";
    in.safety = safety;
    // Ignores the path and notes the head, so opened_for tells a test whether an identity got as
    // far as opening the store.
    in.open_store = [this](const std::filesystem::path&, const Head& head) -> std::shared_ptr<CandidateStore> {
      opened_for = head;
      return store;
    };
    return in;
  }
  std::string call(const std::string& name, const std::string& args = "{}", const std::string& window = "main") {
    return call_and_wait(dispatcher, name, args, window);
  }
  std::string status() { return call("official_update_download_status"); }
  // Waits for the run to end (its supervisor stores the outcome).
  std::string settled_status() {
    // Polls with no time limit and returns the first status outside the three running states. Idle
    // also counts as settled, so a run must have been started first.
    for (;;) {
      std::string s = status();
      if (s.find("\"checking\"") == std::string::npos && s.find("\"downloading\"") == std::string::npos &&
          s.find("\"cancelling\"") == std::string::npos)
        return s;
      std::this_thread::yield();
    }
  }

  update_safety::testing::Populated registry;
  // Refers into registry, which therefore has to be declared before it.
  update_safety::UpdateSafety& safety = registry.safety;
  std::shared_ptr<ScriptedStore> store = std::make_shared<ScriptedStore>();
  std::optional<Head> opened_for;
  commands::testing::QuietHost host;
  vexlo::app::ProgramStates states;
  commands::App app;
  commands::CommandTable table;
  commands::TaskRuntime tasks{2, 4};
  commands::Dispatcher dispatcher;
  std::shared_ptr<OfficialUpdateRuntime> runtime;
};

TEST_F(UpdateRuntime, KeylessBuildIsNotConfigured) {
  install(init_official_update_runtime(inputs(std::nullopt)));
  EXPECT_EQ(status(),
            R"({"state":"notConfigured","generation":0,"version":null,"bytes":null,"installationAllowed":false,"receivedBytes":0,"totalBytes":null})");
  EXPECT_EQ(call("official_update_download_check"), "ERR UPDATE_DOWNLOAD_NOT_CONFIGURED");
  EXPECT_EQ(call("official_update_download_cancel", R"({"generation":1})"), "ERR UPDATE_DOWNLOAD_NOT_CONFIGURED");
  // Still empty: without an identity the store is not opened.
  EXPECT_FALSE(opened_for);
}

TEST_F(UpdateRuntime, NoRuntimeAndOtherWindows) {
  EXPECT_EQ(call("official_update_download_check"), "ERR UPDATE_DOWNLOAD_NOT_CONFIGURED");
  EXPECT_EQ(status(), "ERR UPDATE_DOWNLOAD_NOT_CONFIGURED");
  // read_build_identity leaves the runtime idle at generation 0, whereas
  // init_official_update_runtime would start a check by itself when no candidate is pending.
  install(read_build_identity(inputs()));
  for (const char* window : {"quick-overlay", "nle", "capture-overlay-0"}) {
    EXPECT_EQ(call("official_update_download_status", "{}", window), "ERR UPDATE_DOWNLOAD_FORBIDDEN");
    EXPECT_EQ(call("official_update_download_check", "{}", window), "ERR UPDATE_DOWNLOAD_FORBIDDEN");
    // The window is judged before the run: the same cancel from the main window below gets the
    // idle error instead.
    EXPECT_EQ(call("official_update_download_cancel", R"({"generation":0})", window), "ERR UPDATE_DOWNLOAD_FORBIDDEN");
  }
  EXPECT_EQ(status(), R"({"state":"idle","generation":0,"version":null,"bytes":null,"installationAllowed":false,"receivedBytes":0,"totalBytes":null})");
  EXPECT_EQ(call("official_update_download_cancel", R"({"generation":0})"), "ERR UPDATE_WORKER_IDLE");
  // Pins just the error prefix, not which error a negative generation gives.
  EXPECT_EQ(call("official_update_download_cancel", R"({"generation":-1})").rfind("ERR ", 0), 0u);
  // Shows that none of the calls above began a download in the store.
  EXPECT_EQ(store->generation, 0u);
}

TEST_F(UpdateRuntime, RefusedIdentities) {
  const std::string good(kIdentity);
  auto with = [&](std::string_view from, std::string_view to) {
    std::string text = good;
    // Replaces the first match. The searched piece must be present, since replace throws when find
    // returns npos.
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  // Each entry breaks one rule: commit case, commit lengths of 39 and 41, sequence bounds, version
  // form, stray spaces, application, platform, and a text one byte over the limit.
  const std::vector<std::string> refused = {
      with("0123456789abcdef0123456789abcdef01234567", "0123456789abcdef0123456789abcdef0123456A"),
      with("0123456789abcdef0123456789abcdef01234567", "0123456789abcdef0123456789abcdef0123456"),
      with("0123456789abcdef0123456789abcdef01234567", "0123456789abcdef0123456789abcdef012345678"),
      with("104,", "0,"),
      with("104,", "9007199254740992,"),
      with("\"0.5.104\"", "\"v0.5.104\""),
      with("\"0.5.104\"", "\"0.5.104 \""),
      with("\"beta\"", "\"beta \""),
      with("app.vexlo.desktop", "App.vexlo.desktop"),
      with("linux-x86_64", "windows-x86_64"),
      good + std::string(kMaxBuildManifestBytes + 1 - good.size(), ' '),
  };
  for (const std::string& text : refused) {
    auto r = read_build_identity(inputs(text));
    EXPECT_EQ(r->state(), RuntimeState::Refused) << text;
  }
  // Every refusal came before the store was opened.
  EXPECT_FALSE(opened_for);
  // Padding up to the limit is still read.
  auto padded = read_build_identity(inputs(good + std::string(kMaxBuildManifestBytes - good.size(), ' ')));
  // The limit is inclusive: exactly kMaxBuildManifestBytes is accepted, one more is refused above.
  EXPECT_EQ(padded->state(), RuntimeState::Configured);
  ASSERT_TRUE(opened_for);
  EXPECT_EQ(opened_for->sequence, 104u);

  IdentityInputs no_root = inputs();
  no_root.state_root.reset();
  EXPECT_EQ(read_build_identity(no_root)->state(), RuntimeState::Refused);
  IdentityInputs no_store = inputs();
  // An opener that yields a null store gives recoveryRequired, though the identity itself is good.
  no_store.open_store = [](const std::filesystem::path&, const Head&) { return std::shared_ptr<CandidateStore>(); };
  install(init_official_update_runtime(no_store));
  EXPECT_EQ(status(), R"({"state":"recoveryRequired","generation":0,"version":null,"bytes":null,"installationAllowed":false,"receivedBytes":0,"totalBytes":null})");
  EXPECT_EQ(call("official_update_download_check"), "ERR UPDATE_DOWNLOAD_NOT_CONFIGURED");
}

TEST_F(UpdateRuntime, AutomaticCheckFindsARelease) {
  install(init_official_update_runtime(inputs()));
  // No command was called, so the run with generation 1 is the one started at initialisation. It
  // stops at the check, hence no total.
  EXPECT_EQ(settled_status(),
            R"({"state":"available","generation":1,"version":"0.5.105","bytes":1024,"installationAllowed":false,"receivedBytes":0,"totalBytes":null})");
}

TEST_F(UpdateRuntime, DownloadCancelAndReady) {
  install(read_build_identity(inputs()));
  EXPECT_EQ(call("official_update_download_check"), "1");
  // The command returns before the worker need have reached the store; without this wait the total
  // might still be missing from the next status.
  store->wait_started();
  EXPECT_EQ(status(), R"({"state":"downloading","generation":1,"version":null,"bytes":null,"installationAllowed":false,"receivedBytes":0,"totalBytes":1024})");
  EXPECT_EQ(call("official_update_download_check"), "ERR UPDATE_DOWNLOAD_NOT_IDLE");
  EXPECT_EQ(call("official_update_download_cancel", R"({"generation":2})"), "ERR UPDATE_WORKER_STALE");
  // Holds the worker inside the download, so that the cancelling state cannot pass before it is
  // read.
  store->hold_cancellation(true);
  EXPECT_EQ(call("official_update_download_cancel", R"({"generation":1})"), "null");
  EXPECT_EQ(status(), R"({"state":"cancelling","generation":1,"version":null,"bytes":null,"installationAllowed":false,"receivedBytes":0,"totalBytes":null})");
  // The store already moved past the generation: refused, still cancelling.
  EXPECT_EQ(call("official_update_download_cancel", R"({"generation":1})"), "ERR UPDATE_DOWNLOAD_CANCEL_FAILED");
  // Position 1 is right after the opening brace.
  EXPECT_EQ(status().find(R"("state":"cancelling")"), 1u);
  store->hold_cancellation(false);
  EXPECT_EQ(settled_status(), R"({"state":"cancelled","generation":1,"version":null,"bytes":null,"installationAllowed":false,"receivedBytes":0,"totalBytes":null})");
  // A run that has ended gives this error, unlike a runtime that has had no run, which answers
  // idle.
  EXPECT_EQ(call("official_update_download_cancel", R"({"generation":1})"), "ERR UPDATE_WORKER_NOT_CANCELLABLE");

  // The next run (once the supervisor has ended) downloads to the end.
  std::string second;
  // The cancelled status can show before the supervisor is gone. Busy alone is retried; any other
  // answer leaves the loop and is judged below.
  do second = call("official_update_download_check");
  while (second == "ERR UPDATE_WORKER_BUSY");
  // The runtime keeps its own count: the store's had already reached 2 through the cancel, before
  // this run began.
  EXPECT_EQ(second, "2");
  store->finish();
  EXPECT_EQ(settled_status(), R"({"state":"ready","generation":2,"version":"0.5.105","bytes":1024,"installationAllowed":false,"receivedBytes":1024,"totalBytes":1024})");
  EXPECT_EQ(call("official_update_download_check"), "ERR UPDATE_DOWNLOAD_NOT_IDLE");
}

TEST_F(UpdateRuntime, PreparationRefusesTheRun) {
  install(read_build_identity(inputs()));
  ASSERT_TRUE(registry.begin().ok());
  EXPECT_EQ(call("official_update_download_check"), "ERR UPDATE_WORKER_NOT_ADMITTED");
  // A run that is not admitted uses up no generation.
  EXPECT_EQ(status(), R"({"state":"idle","generation":0,"version":null,"bytes":null,"installationAllowed":false,"receivedBytes":0,"totalBytes":null})");
}

// The names of this process's threads, as the system shows them.
std::vector<std::string> thread_names() {
  std::vector<std::string> names;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    // Linux keeps at most 15 bytes of a thread's name here, so a longer constant would not match.
    // If a thread ends before its file is read, its entry is an empty string.
    std::ifstream in(task.path() / "comm");
    std::string name;
    std::getline(in, name);
    names.push_back(name);
  }
  return names;
}

TEST_F(UpdateRuntime, NoPreparationDuringADownload) {
  install(read_build_identity(inputs()));
  EXPECT_EQ(call("official_update_download_check"), "1");
  store->wait_started();
  // The exclusion works both ways: a running download also keeps a preparation from beginning.
  EXPECT_FALSE(registry.begin().ok());
  // The run's two threads carry their names whole. Each names itself once
  // it runs, which on a loaded machine can come after the worker has
  // reached the store: wait for both names.
  auto named = [](std::string_view name) {
    const auto names = thread_names();
    return std::count(names.begin(), names.end(), name);
  };
  // Gives up after about ten seconds, so a missing name fails the expectations below instead of
  // hanging.
  for (int i = 0; i < 1000 && (named(kWorkerThreadName) == 0 || named(kSupervisorThreadName) == 0); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(named(kWorkerThreadName), 1);
  EXPECT_EQ(named(kSupervisorThreadName), 1);
  store->finish();
  // Called for its wait alone: the run should be over before the fixture is torn down.
  settled_status();
}

TEST_F(UpdateRuntime, PendingCandidateResumes) {
  // Must be set before initialisation, which then reports the pending candidate instead of
  // starting a check.
  store->absent = false;
  install(init_official_update_runtime(inputs()));
  EXPECT_EQ(status(), R"({"state":"pendingInstall","generation":0,"version":null,"bytes":null,"installationAllowed":false,"receivedBytes":0,"totalBytes":null})");
  EXPECT_EQ(call("official_update_download_check"), "1");
  // Settles without finish(), so this run did not go through the waiting download; resume_pending
  // made the store ready, and the byte counts come from its status.
  EXPECT_EQ(settled_status(), R"({"state":"ready","generation":1,"version":"0.5.105","bytes":1024,"installationAllowed":false,"receivedBytes":1024,"totalBytes":1024})");
}

}  // namespace
}  // namespace vexlo::updater
