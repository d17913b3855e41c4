// The update exit hand-off over a saved preparation, real child processes
// named as the web engine's and a stand-in guardian process.
#include <fstream>

#include "fixtures.h"
#include "stand_in_guardian.h"
#include "udf_fixture.h"

namespace vexlo::update_safety {
namespace {

using testing::proc_start_time;
using testing::take;

// Counts the exits asked for and keeps the log lines; the owner scope's
// answer is the test's.
class CountingExit final : public UnbuiltExitHandoffHooks {
 public:
  Result<void> verify_exit_scope() override { return scope; }
  void request_exit() override { ++exits; }
  void log(std::string_view line) override { logged.emplace_back(line); }
  Result<void> scope;
  int exits = 0;
  std::vector<std::string> logged;
};

class Handoff : public testing::UdfFixture {
 protected:
  void SetUp() override {
    testing::UdfFixture::SetUp();
    record = (root / "guardian.txt").string();
    launcher = std::make_unique<testing::StandInLauncher>(VEXLO_GUARDIAN_STAND_IN, record);
    p.register_all_boundaries();
    operation = take(p.begin()).operation;
    ASSERT_EQ(testing::text_of(p.ack_all(operation)), "ok");
    h.desktop = &desktop;
    h.safety = p.safety;
    h.operation = operation;
    h.plan = take(p.safety.plan_update_close(operation));
    h.coverage = take(p.safety.verify_update_coverage());
    h.expected_folder = folder;
    h.guardian_root = root.string();
    h.guardian = launcher.get();
    h.hooks = hooks;
  }

  std::string phase() {
    const UpdatePhase now = take(p.safety.snapshot_update_phase());
    if (now.is(UpdatePhase::Name::Installing, operation)) return "installing";
    if (now.is(UpdatePhase::Name::Saved, operation)) return "saved";
    return "other";
  }

  std::string guardian_record() {
    std::ifstream in(record);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  testing::Populated p;
  std::uint64_t operation = 0;
  std::string record;
  std::unique_ptr<testing::StandInLauncher> launcher;
  std::shared_ptr<CountingExit> hooks = std::make_shared<CountingExit>();
  ExitHandoff h;
  const int& exits = hooks->exits;
  const std::vector<std::string>& logged = hooks->logged;
};

std::string identity(int pid) {
  return "{\"pid\":" + std::to_string(pid) + ",\"created\":" + std::to_string(proc_start_time(pid)) + "}";
}

TEST_F(Handoff, TheGuardianGetsTheParentAndExactlyTheEngineProcesses) {
  ASSERT_TRUE(hand_off_update_exit(h).ok());
  EXPECT_EQ(phase(), "installing");
  EXPECT_EQ(exits, 1);
  std::vector<int> children = {network.pid(), web[0].pid(), web[1].pid()};
  std::sort(children.begin(), children.end());
  std::string browsers;
  for (int pid : children) browsers += (browsers.empty() ? "" : ",") + identity(pid);
  const std::string record_text = guardian_record();
  EXPECT_NE(record_text.find("\"parent\":" + identity(::getpid()) + ",\"browsers\":[" + browsers + "]}\ncommitted\n"),
            std::string::npos)
      << record_text;
  EXPECT_EQ(record_text.find("{\"operation\":" + std::to_string(operation) + ","), 0u) << record_text;
}

TEST_F(Handoff, AWebProcessKilledWhileTheGuardianStartsCancelsTheHandOff) {
  launcher->on_ready = [this] {
    ASSERT_TRUE(web[0].kill_group().ok());
    while (true) {
      auto ended = web[0].main_exit();
      ASSERT_TRUE(ended.ok());
      if (*ended) break;
      usleep(1000);
    }
  };
  EXPECT_EQ(text_of_error(hand_off_update_exit(h).error()), "UPDATE_UDF_PROCESS_SCOPE_CHANGED");
  EXPECT_EQ(phase(), "saved");
  EXPECT_EQ(exits, 0);
  EXPECT_EQ(guardian_record().find("\ncommitted"), std::string::npos);  // never committed
  // The hold was released: a new hand-off holds the processes left.
  launcher->on_ready = nullptr;
  EXPECT_TRUE(hand_off_update_exit(h).ok());
  EXPECT_EQ(phase(), "installing");
}

TEST_F(Handoff, RefusalsBeforeInstalling) {
  launcher->silent = true;
  launcher->ack_limit = std::chrono::milliseconds(50);
  EXPECT_EQ(text_of_error(hand_off_update_exit(h).error()), "UPDATE_GUARDIAN_ACK_TIMEOUT");
  // The hand-off that succeeds at the end starts a real guardian, which a
  // loaded machine can take longer than 50 ms to start.
  launcher->silent = false;
  launcher->ack_limit = std::chrono::milliseconds(10000);
  hooks->scope = make_error("PREFERENCES", "Held preferences file changed");
  EXPECT_EQ(text_of_error(hand_off_update_exit(h).error()), "Held preferences file changed");
  hooks->scope = {};
  h.guardian_root.clear();
  EXPECT_EQ(text_of_error(hand_off_update_exit(h).error()), "UPDATE_GUARDIAN_ROOT_INVALID");
  h.guardian_root = root.string();
  h.expected_folder = (root / "elsewhere").string();
  EXPECT_EQ(text_of_error(hand_off_update_exit(h).error()), "UPDATE_UDF_EXPECTED_PATH_MISSING");
  h.expected_folder = folder;
  EXPECT_EQ(phase(), "saved");
  EXPECT_EQ(exits, 0);
  EXPECT_TRUE(hand_off_update_exit(h).ok());
}

// Once installing, a program that stayed could never save or lease again:
// it exits as after a commit, and says why.
TEST_F(Handoff, AFailedCommitAfterInstallingStillExits) {
  launcher->fail_commit = true;
  EXPECT_EQ(text_of_error(hand_off_update_exit(h).error()), "UPDATE_GUARDIAN_COMMIT_UNCERTAIN");
  EXPECT_EQ(phase(), "installing");
  EXPECT_EQ(exits, 1);
  EXPECT_EQ(logged, (std::vector<std::string>{
                        "Update guardian commit failed after installing began: UPDATE_GUARDIAN_COMMIT_UNCERTAIN"}));
}

}  // namespace
}  // namespace vexlo::update_safety
