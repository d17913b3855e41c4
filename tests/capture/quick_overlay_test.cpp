// The quick-access button's geometry, and the refusals of its commands.
#include <gtest/gtest.h>

#include "../commands/call_and_wait.h"
#include "../media/no_host.h"
#include "vexlo/capture/quick_overlay.h"
#include "vexlo/capture/recent_media_actions.h"
#include "vexlo/commands/dispatcher.h"
#include "vexlo/settings/settings_service.h"
#include "vexlo/app/program_states.h"

namespace vexlo::capture {
namespace {

// Checks the button's geometry directly on hand-made monitor lists, then drives its commands
// through a dispatcher and compares the replies as text. The layout and anchor tests need nothing
// but the monitors built by the helper here. The command test uses a fixture that registers the
// commands, attaches the program's states and gives them fresh settings, so that a call names a
// command, its JSON arguments and the window it claims to come from. A refusal comes back as text
// starting with ERR.
platform::MonitorInfo monitor(int x, int y, int w, int h, double scale = 1.0, bool primary = false) {
  platform::MonitorInfo m;
  m.x = x;
  m.y = y;
  m.width = w;
  m.height = h;
  m.scale = scale;
  m.primary = primary;
  return m;
}

// The expected numbers fit a button 64 wide and a panel 280 wide. At 928,508 the centre is
// 960,540, so the panel starts at 820,400 and the origin is 140 on both axes. At 1846 the centre
// is 1878, but the panel is held at 1632, which is 1920 - 280 - 8, and the origin becomes 246.
TEST(QuickOverlayLayout, DockingArcsAndPanels) {
  const std::vector<platform::MonitorInfo> hd = {monitor(0, 0, 1920, 1080)};
  struct Case {
    std::vector<platform::MonitorInfo> monitors;
    int x, y;
    // Compared as a whole string, so key order, the ".0" on whole numbers and a null dockEdge are
    // part of what is checked.
    std::string layout;
    int panel_x, panel_y;
  } cases[] = {
      {hd, 1846, 1006,
       R"({"extendRight":false,"extendDown":false,"originX":246.0,"originY":246.0,"arcStart":180.0,"arcSpan":90.0,"dockEdge":"right"})",
       1632, 792},
      {hd, 928, 508,
       R"({"extendRight":true,"extendDown":true,"originX":140.0,"originY":140.0,"arcStart":-90.0,"arcSpan":360.0,"dockEdge":null})",
       820, 400},
      {{monitor(0, 0, 2880, 1620, 1.5)}, 15, 15,
       R"({"extendRight":true,"extendDown":true,"originX":34.0,"originY":34.0,"arcStart":0.0,"arcSpan":90.0,"dockEdge":"left"})",
       12, 12},
      {hd, 10, 1006,
       R"({"extendRight":true,"extendDown":false,"originX":34.0,"originY":246.0,"arcStart":270.0,"arcSpan":90.0,"dockEdge":"left"})",
       8, 792},
      {hd, 900, 10,
       R"({"extendRight":true,"extendDown":true,"originX":140.0,"originY":34.0,"arcStart":0.0,"arcSpan":180.0,"dockEdge":"top"})",
       792, 8},
  };
  for (const Case& c : cases) {
    // Panel positions stay in physical pixels while origins are divided by the scale. At scale 1.5
    // the centre is 15 + 48 = 63, the panel starts at 12, and (63 - 12) / 1.5 gives 34.
    auto g = compute_quick_overlay_layout(c.monitors, c.x, c.y);
    // Must be an ASSERT, because the lines below dereference the result.
    ASSERT_TRUE(g.ok()) << c.x;
    EXPECT_EQ(write_quick_overlay_layout_json(*g), c.layout) << c.x << "," << c.y;
    EXPECT_EQ(g->panel_x, c.panel_x);
    EXPECT_EQ(g->panel_y, c.panel_y);
  }
  EXPECT_EQ(compute_quick_overlay_layout({}, 0, 0).error().message, "No monitor is available");
}

TEST(QuickOverlayLayout, Anchors) {
  const std::vector<platform::MonitorInfo> two = {monitor(-1920, 0, 1920, 1080), monitor(0, 0, 1920, 1080, 1.0, true)};
  settings::QuickOverlaySettings saved;
  saved.positionX = 3000;
  saved.positionY = 3000;
  // A saved position outside the monitor is pulled back inside: 1920 - 64 - 10 = 1846 and 1080 -
  // 64 - 10 = 1006.
  EXPECT_EQ(choose_quick_overlay_anchor(saved, std::nullopt, {monitor(0, 0, 1920, 1080)}),
            (std::pair<std::int32_t, std::int32_t>{1846, 1006}));
  settings::QuickOverlaySettings unsaved;
  // With nothing saved the button is centred on the primary monitor, though it is second in the
  // list: (1920 - 64) / 2 = 928.
  EXPECT_EQ(choose_quick_overlay_anchor(unsaved, std::nullopt, two), (std::pair<std::int32_t, std::int32_t>{928, 508}));
  // A monitor passed in wins over the primary one, and its offset counts: 100 + (800 - 64) / 2 =
  // 468.
  EXPECT_EQ(choose_quick_overlay_anchor(unsaved, monitor(100, 100, 800, 600), two),
            (std::pair<std::int32_t, std::int32_t>{468, 368}));
  EXPECT_EQ(choose_quick_overlay_anchor(unsaved, std::nullopt, {}), (std::pair<std::int32_t, std::int32_t>{24, 160}));
}

class QuickOverlayCommands : public ::testing::Test {
 protected:
  // The dispatcher is built from the table, app and runtime, so it has to stay declared after
  // them.
  QuickOverlayCommands() : app(host), runtime(1, 1), dispatcher(table, app, runtime) {
    register_quick_overlay_commands(table, states, states);
    manage_quick_access_states(app, states);
    states.settings = std::make_shared<settings::SettingsState>();
  }
  std::string call(const std::string& name, const std::string& args, const std::string& window) {
    return commands::testing::call_and_wait(dispatcher, name, args, window);
  }

  media::testing::NoHost host;
  vexlo::app::ProgramStates states;
  commands::App app;
  commands::CommandTable table;
  commands::TaskRuntime runtime;
  commands::Dispatcher dispatcher;
};

TEST_F(QuickOverlayCommands, RefusalsAndThePayload) {
  const std::pair<const char*, const char*> geometry[] = {
      {"set_quick_overlay_expanded", R"({"expanded":true})"},
      {"prepare_quick_overlay_expansion", "{}"},
      {"commit_quick_overlay_position", "{}"},
      {"start_quick_overlay_drag", "{}"},
      {"show_quick_overlay_resize_handoff", "{}"},
      {"hide_quick_overlay_resize_handoff", "{}"},
      {"set_quick_overlay_resize_surface_hidden", R"({"hidden":true})"},
  };
  // These commands are refused by calling window alone; their arguments are well formed.
  for (const auto& [name, args] : geometry) EXPECT_EQ(call(name, args, "main"), "ERR Invalid quick overlay window") << name;
  EXPECT_EQ(call("preview_quick_overlay_opacity", R"({"opacity":4})", "quick-overlay"),
            "ERR Quick overlay opacity must be between 5 and 100");
  EXPECT_EQ(call("preview_quick_overlay_opacity", R"({"opacity":101})", "quick-overlay"),
            "ERR Quick overlay opacity must be between 5 and 100");
  EXPECT_EQ(call("preview_quick_overlay_opacity", R"({"opacity":5})", "quick-overlay"), "null");
  EXPECT_EQ(call("run_quick_overlay_action", R"({"action":"Screenshot"})", "quick-overlay"),
            "ERR Unknown quick overlay action");
  const std::string payload = call("get_quick_overlay_payload", "{}", "quick-overlay");
  // Matched as a fragment, so other payload fields may change, but videoPhase must stay directly
  // before layout.
  EXPECT_NE(payload.find(R"("videoPhase":"idle","layout":{"extendRight":true,"extendDown":true,"originX":32.0,"originY":32.0)"),
            std::string::npos)
      << payload;
}

}  // namespace
}  // namespace vexlo::capture
