// The Ctrl-hover guard of the quick-access button on a real display: its
// thread runs under its own name while the guard lives and is gone, joined,
// once the guard is dropped; Ctrl pressed (through XTest, as a person's
// hand reaches the server) with the pointer over the collapsed button asks
// the page to open it, however long the guard had been left alone before.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../media/no_host.h"
#include "vexlo/capture/quick_overlay.h"
#include "vexlo/capture/recent_media_actions.h"
#include "vexlo/settings/settings_service.h"
#include "vexlo/app/program_states.h"

// Xlib last: its macros would rewrite the names above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#undef Status
#undef None
#undef Bool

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

// The events the program would send its pages, kept.
class KeptEvents final : public commands::AppHost {
 public:
  void emit(std::string_view name, const json::Value&) override {
    std::lock_guard lock(mutex_);
    names_.emplace_back(name);
  }
  void emit_to(std::string_view, std::string_view name, const json::Value& payload) override { emit(name, payload); }
  Status eval_script(std::string_view, std::string) override { return {}; }
  platform::MainLoop& main_loop() override { return loop_; }
  std::vector<std::string> window_labels() const override { return {}; }
  int count(const std::string& name) {
    std::lock_guard lock(mutex_);
    return static_cast<int>(std::count(names_.begin(), names_.end(), name));
  }

 private:
  platform::InlineMainLoop loop_;
  std::mutex mutex_;
  std::vector<std::string> names_;
};

TEST(QuickOverlayGuard, CtrlPressedOverTheIdleButtonAsksThePageToOpenIt) {
  Display* hand = XOpenDisplay(nullptr);
  ASSERT_NE(hand, nullptr);
  KeptEvents host;
  vexlo::app::ProgramStates states;
  commands::App app(host);
  manage_quick_access_states(app, states);
  // The settings' own activation, Ctrl-hover; the collapsed button at the
  // screen's top-left corner, 64 pixels square.
  states.settings = std::make_shared<settings::SettingsState>();
  XTestFakeMotionEvent(hand, -1, 20, 20, CurrentTime);
  XSync(hand, False);
  auto guard = spawn_quick_overlay_ctrl_guard(app, states, states);
  ASSERT_TRUE(guard) << "no pointer probe on this display";
  // Left alone first: the pointer over the button without Ctrl asks nothing.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(host.count("quick-overlay-ctrl-hover-request"), 0);
  const KeyCode ctrl = XKeysymToKeycode(hand, XK_Control_L);
  XTestFakeKeyEvent(hand, ctrl, True, CurrentTime);
  XSync(hand, False);
  EXPECT_TRUE(eventually([&] { return host.count("quick-overlay-ctrl-hover-request") >= 1; }))
      << "Ctrl over the button did not ask the page to open it";
  XTestFakeKeyEvent(hand, ctrl, False, CurrentTime);
  // Off the button, Ctrl asks nothing more.
  XTestFakeMotionEvent(hand, -1, 400, 400, CurrentTime);
  XSync(hand, False);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const int asked = host.count("quick-overlay-ctrl-hover-request");
  XTestFakeKeyEvent(hand, ctrl, True, CurrentTime);
  XSync(hand, False);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  XTestFakeKeyEvent(hand, ctrl, False, CurrentTime);
  XSync(hand, False);
  EXPECT_EQ(host.count("quick-overlay-ctrl-hover-request"), asked);
  guard.reset();
  XCloseDisplay(hand);
}

}  // namespace
}  // namespace vexlo::capture
