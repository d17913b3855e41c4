// The Ctrl-hover guard of the quick-access button on a real display: its
// thread runs under its own name while the guard lives and is gone, joined,
// once the guard is dropped.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "../media/no_host.h"
#include "vexlo/capture/quick_overlay.h"
#include "vexlo/capture/recent_media_actions.h"
#include "vexlo/settings/settings_service.h"
#include "vexlo/app/program_states.h"

namespace vexlo::capture {
namespace {

// The kernel keeps the first 15 bytes of a thread's name.
constexpr const char* kGuardName = "vexlo-quick-ove";

int threads_named(const std::string& name) {
  int n = 0;
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
    std::ifstream comm(task.path() / "comm");
    std::string line;
    if (std::getline(comm, line) && line == name) ++n;
  }
  return n;
}

// A bound on waiting for the thread to name itself, not a timing claim.
bool eventually(const std::function<bool()>& condition) {
  for (int i = 0; i < 500; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return condition();
}

TEST(QuickOverlayGuard, RunsUnderItsNameAndIsJoinedWhenDropped) {
  media::testing::NoHost host;
  vexlo::app::ProgramStates states;
  commands::App app(host);
  manage_quick_access_states(app, states);
  states.settings = std::make_shared<settings::SettingsState>();
  ASSERT_EQ(threads_named(kGuardName), 0);
  auto guard = spawn_quick_overlay_ctrl_guard(app, states, states);
  ASSERT_TRUE(guard) << "no pointer probe on this display";
  EXPECT_TRUE(eventually([] { return threads_named(kGuardName) == 1; }));
  guard.reset();
  EXPECT_EQ(threads_named(kGuardName), 0);
}

}  // namespace
}  // namespace vexlo::capture
