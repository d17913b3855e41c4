// The download commands end to end on the real enrollment store and a
// loopback HTTPS feed: the automatic check, a verified download watched
// through the status, a restart that finds the pending install, and a
// cancelled download that leaves nothing.
#include <thread>

#include "../commands/call_and_wait.h"
#include "../commands/quiet_host.h"
#include "../update_safety/fixtures.h"
#include "download_fixture.h"
#include "vexlo/commands/dispatcher.h"
#include "vexlo/updater/register_commands.h"
#include "vexlo/app/program_states.h"

namespace vexlo::updater::testing {
namespace {

// Runs the updater commands by name through a real dispatcher and compares their text answers, the
// files on disk and the feed's request log. Each Program opens the store below the test's root and
// begins an automatic check unless an install is pending. Checks are numbered by generation, and a
// cancel must name the running one. The fixture's registry is shared with the program, so a
// download and an update preparation can be seen to shut each other out.
constexpr std::string_view kIdentity =
    R"({"schema":1,"app_id":"app.vexlo.desktop","channel":"beta","platform":"linux-x86_64","version":"0.5.104","release_sequence":104,"source_commit":"0123456789abcdef0123456789abcdef01234567"})";

// One start of the program: its runtime over the store below the root.
class Program {
 public:
  Program(const stdfs::path& root, ReleaseChannel channel, update_safety::UpdateSafety& safety)
      : app(host), dispatcher(table, app, tasks) {
    // The commands are registered while the runtime is still unset, so they have to reach it
    // through states when called.
    register_updater_commands(table, states);
    IdentityInputs in;
    in.identity_text = std::string(kIdentity);
    in.version_text = "0.5.104";
    in.state_root = root;
    in.safety = safety;
    // The channel is captured by value, so the callback does not depend on the constructor's
    // parameter. A failed enrollment becomes a null store and its error code is dropped here.
    in.open_store = [channel](const stdfs::path& r, const Head& head) -> std::shared_ptr<CandidateStore> {
      auto store = EnrollmentStore::enroll(r, head, channel);
      if (!store) return nullptr;
      return *store;
    };
    states.official_update_runtime = init_official_update_runtime(in);
  }
  // Success comes back as JSON text and a refusal as "ERR " followed by its code. The window name
  // matters, since the download commands refuse some windows.
  std::string call(const std::string& name, const std::string& args = "{}", const std::string& window = "main") {
    return commands::testing::call_and_wait(dispatcher, name, args, window);
  }
  std::string status() { return call("official_update_download_status"); }
  json::Value status_value() { return *json::parse_value(status()); }
  // The status once the run has ended.
  json::Value settled() {
    // Polls every 5 ms and returns at the first state that is not one of the three running ones,
    // so "available", "ready" and "cancelled" all end it.
    for (;;) {
      json::Value s = status_value();
      const std::string state = s["state"].get<std::string>();
      if (state != "checking" && state != "downloading" && state != "cancelling") return s;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  // The worker can still be busy just after settled() has seen the end state, so that one refusal
  // is retried. Any other answer is returned, whether a generation such as "2" or another error.
  std::string next_check() {
    std::string answer;
    do answer = call("official_update_download_check");
    while (answer == "ERR UPDATE_WORKER_BUSY");
    return answer;
  }

  // Members are built in this order and destroyed in reverse: the host must precede the app, and
  // the app, table and tasks must precede the dispatcher that is given them.
  commands::testing::QuietHost host;
  vexlo::app::ProgramStates states;
  commands::App app;
  commands::CommandTable table;
  commands::TaskRuntime tasks{2, 4};
  commands::Dispatcher dispatcher;
};

class Commands : public DownloadFixture {
 protected:
  update_safety::testing::Populated registry;
};

TEST_F(Commands, CheckDownloadReadyAndPendingAfterRestart) {
  const std::string served = envelope(fields({}));
  serve(served, "0.5.105", installer(), "held", "trickle");
  {
    // The inner scope ends this program before the next one starts, because the store refuses a
    // second holder while the first has it open.
    Program program(root, channel(), registry.safety);
    // The automatic check of the start, seen while the feed holds its answer.
    EXPECT_EQ(program.status(),
              R"({"state":"checking","generation":1,"version":null,"bytes":null,"installationAllowed":false,"receivedBytes":0,"totalBytes":null})");
    // Until this call the feed's answer is held, which makes the "checking" state above certain to
    // be seen.
    server.let_go();
    // The dump of a parsed value lists its keys alphabetically, while the raw status text keeps
    // the command's own order, so the two expected strings differ in layout.
    EXPECT_EQ(program.settled().dump(),
              R"({"bytes":1048576,"generation":1,"installationAllowed":false,"receivedBytes":0,"state":"available","totalBytes":null,"version":"0.5.105"})");
    // Generation 1 was the automatic check, which stops at "available". This second one goes on to
    // download.
    EXPECT_EQ(program.next_check(), "2");
    std::uint64_t last = 0;
    int seen = 0;
    for (;;) {
      json::Value s = program.status_value();
      const std::string state = s["state"].get<std::string>();
      if (state == "downloading") {
        const std::uint64_t received = s["receivedBytes"].get<std::uint64_t>();
        EXPECT_EQ(s["totalBytes"].get<std::uint64_t>(), installer().size());
        EXPECT_GE(received, last);
        // Counts rises in the received bytes, so at least one step of progress must be visible
        // before the end.
        if (received > last) ++seen;
        last = received;
        continue;
      }
      if (state != "checking") break;
    }
    EXPECT_GE(seen, 1);
    EXPECT_EQ(program.status(),
              R"({"state":"ready","generation":2,"version":"0.5.105","bytes":1048576,"installationAllowed":false,"receivedBytes":1048576,"totalBytes":1048576})");
    EXPECT_EQ(read(checkpoint() / "candidate.artifact"), installer());
    EXPECT_EQ(read(checkpoint() / "candidate.envelope"), served);
    // The feed is asked once by the automatic check and again by the second one, just before the
    // artifact.
    EXPECT_EQ(server.requests(), "/beta/latest.json\n/beta/latest.json\n" + artifact_path("0.5.105") + "\n");
    EXPECT_EQ(program.call("official_update_download_check"), "ERR UPDATE_DOWNLOAD_NOT_IDLE");
  }
  server.clear_requests();
  Program again(root, channel(), registry.safety);
  EXPECT_EQ(again.status(),
            R"({"state":"pendingInstall","generation":0,"version":null,"bytes":null,"installationAllowed":false,"receivedBytes":0,"totalBytes":null})");
  // With an install pending, the check resumes it from the two files on disk, so it becomes
  // generation 1 without a request.
  EXPECT_EQ(again.next_check(), "1");
  EXPECT_EQ(again.settled().dump(),
            R"({"bytes":1048576,"generation":1,"installationAllowed":false,"receivedBytes":1048576,"state":"ready","totalBytes":1048576,"version":"0.5.105"})");
  EXPECT_EQ(server.requests(), "");
}

TEST_F(Commands, CancelMidBodyAndRefusals) {
  serve(envelope(fields({})), "0.5.105", installer(), "exact", "trickle");
  Program program(root, channel(), registry.safety);
  program.settled();
  EXPECT_EQ(program.call("official_update_download_check", "{}", "quick-overlay"), "ERR UPDATE_DOWNLOAD_FORBIDDEN");
  EXPECT_EQ(program.call("official_update_download_cancel", R"({"generation":1})", "quick-overlay"),
            "ERR UPDATE_DOWNLOAD_FORBIDDEN");
  EXPECT_EQ(program.next_check(), "2");
  while (program.status_value()["receivedBytes"].get<std::uint64_t>() == 0) std::this_thread::yield();
  // No preparation begins while the download runs.
  EXPECT_FALSE(registry.begin().ok());
  // Generation 1 has already ended and 2 is running, so the old number must not stop the new
  // download.
  EXPECT_EQ(program.call("official_update_download_cancel", R"({"generation":1})"), "ERR UPDATE_WORKER_STALE");
  EXPECT_EQ(program.call("official_update_download_cancel", R"({"generation":2})"), "null");
  // Cancelling is asynchronous: the worker may or may not have stopped by the time the status is
  // read.
  const std::string state = program.status_value()["state"].get<std::string>();
  EXPECT_TRUE(state == "cancelling" || state == "cancelled") << state;
  EXPECT_EQ(program.settled()["state"], "cancelled");
  EXPECT_FALSE(has_partial());
  EXPECT_EQ(checkpoint_names(), (std::vector<std::string>{"folder.lock", "payload.bin"}));

  // A check while a preparation is under way is not admitted.
  ASSERT_TRUE(registry.begin().ok());
  // A refused check leaves the earlier state in place, so the status still says "cancelled".
  EXPECT_EQ(program.next_check(), "ERR UPDATE_WORKER_NOT_ADMITTED");
  EXPECT_EQ(program.status_value()["state"], "cancelled");
}

}  // namespace
}  // namespace vexlo::updater::testing
