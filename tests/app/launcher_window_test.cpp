// The presentation launcher and its menu window through the shell on a real
// X server: the launcher refused while the control bar's page has not
// reported ready, then opened at the launcher's size over the settings
// window (or at 80, 80 without it) taking the keyboard, while the recording
// bar does not; the menu window below or above it, refused to other
// callers and for unknown menus, hidden; the direction of a menu inside the
// launcher, and the launcher grown for it and shrunk back; the resize
// hand-off surface swapped with the launcher, never both unseen.
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include "vexlo/recording_session/recording_windows.h"
// Last: it brings in Xlib.
#include "shell_window_fixture.h"
#undef Status

namespace vexlo::app {
namespace {

constexpr const char* kControls = "recording-controls";
constexpr const char* kMenu = "recording-launcher-menu";

using testing::labelled;
using testing::Placed;
using testing::placed;
using testing::spin_until;

class LauncherWindow : public testing::ShellWindowTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(open_display());
    shell_ = std::make_shared<Shell>(app_, states_, context_, bridge_, tasks_);
    states_.shell = shell_;
    state_ = create_app_state();
    states_.app_state = state_;
    ASSERT_NO_FATAL_FAILURE(attach_host());
    install_recording_windows(*shell_);
    recording_session::register_launcher_commands(table_, states_, states_, states_);
    ASSERT_TRUE(create_setup_windows(*shell_).ok());
  }

  commands::Reply call(const std::string& name, const json::Value& args, const std::string& window = kControls) {
    return call_as(name, args, window);
  }
  json::Value menu(const char* kind, const char* direction) {
    return {{"payload",
             {{"menu", kind}, {"direction", direction}, {"theme", "dark"}, {"language", "en"}, {"selectedSource", "area"},
              {"selectedMicrophone", ""}, {"selectedCamera", ""}, {"countdown", 3}}}};
  }

  std::shared_ptr<AppState> state_;
};

TEST_F(LauncherWindow, OpensOverTheSettingsWindowWithItsMenusAndGrowth) {
  // The control bar's page has not reported: nothing moves or shows.
  state_->recording_controls_ready = false;
  auto refused = call("begin_presentation_recording", json::Value::object(), "main");
  EXPECT_EQ(refused.kind, commands::Reply::Kind::Rejection);
  EXPECT_EQ(refused.data, "Recording controls are still loading");
  EXPECT_FALSE(platform::window_visible(kControls));

  // Without a settings window: at (80, 80), taking the keyboard.
  state_->recording_controls_ready = true;
  state_->camera_preview_moved_by_user = true;
  EXPECT_EQ(call("begin_presentation_recording", json::Value::object(), "main").data, "null");
  EXPECT_EQ(settle(kControls, {true, 80, 80, 624, 86}), (Placed{true, 80, 80, 624, 86}));
  EXPECT_TRUE(gtk_window_get_accept_focus(labelled(kControls)));
  EXPECT_FALSE(state_->camera_preview_moved_by_user.load()) << "the preview is placed afresh next time";

  // A recording's bar never takes the keyboard.
  auto windows = recording_session::recording_windows(app_, states_);
  state_->recording_frame_ready = true;
  recording_session::RecordingRegion region;
  region.x = region.y = 100;
  region.width = 800;
  region.height = 600;
  ASSERT_TRUE(windows->show_frame_and_controls(region).ok());
  EXPECT_FALSE(gtk_window_get_accept_focus(labelled(kControls)));
  EXPECT_EQ(settle(kControls, {true, 317, 710, 366, 54}), (Placed{true, 317, 710, 366, 54}));
  windows->hide_all();

  // Centred on the settings window.
  platform::WebviewWindowOptions main;
  main.label = "main";
  main.url = bridge_.page_url("index.html");
  main.title = "Vexlo";
  main.width = 1000;
  main.height = 700;
  main.visible = false;
  main.defer_page = true;
  main.decorations = false;
  ASSERT_TRUE(shell_->create_window(main).ok());
  ASSERT_TRUE(platform::move_resize_window("main", 200, 150, 1000, 700).ok());
  ASSERT_TRUE(platform::show_window_no_activate("main", false).ok());
  settle("main", {true, 200, 150, 1000, 700});
  EXPECT_EQ(call("begin_presentation_recording", json::Value::object(), "main").data, "null");
  EXPECT_EQ(settle(kControls, {true, 388, 457, 624, 86}), (Placed{true, 388, 457, 624, 86}));

  // The menu window below the launcher, then above it.
  EXPECT_EQ(call("show_presentation_launcher_menu_window", menu("source", "down")).data, "null");
  EXPECT_EQ(settle(kMenu, {true, 388, 551, 624, 342}), (Placed{true, 388, 551, 624, 342}));
  EXPECT_EQ(call("show_presentation_launcher_menu_window", menu("countdown", "up")).data, "null");
  EXPECT_EQ(settle(kMenu, {true, 388, 307, 624, 142}), (Placed{true, 388, 307, 624, 142}));
  EXPECT_EQ(call("hide_presentation_launcher_menu_window", json::Value::object(), "recording-launcher-menu").data,
            "null");
  spin_until([&] { return !placed(display_, kMenu).viewable; });
  EXPECT_FALSE(placed(display_, kMenu).viewable);

  struct Refusal {
    const char* command;
    json::Value args;
    const char* window;
    const char* text;
  };
  const Refusal refusals[] = {
      {"show_presentation_launcher_menu_window", menu("source", "down"), "main",
       "only recording controls may open the presentation menu"},
      {"show_presentation_launcher_menu_window", menu("teleprompter", "down"), kControls,
       "invalid presentation launcher menu"},
      {"show_presentation_launcher_menu_window", {{"payload", {{"menu", "source"}}}}, kControls,
       "invalid args `payload` for command `show_presentation_launcher_menu_window`: missing field `direction`"},
      {"show_presentation_launcher_menu_window", {{"payload", "source"}}, kControls,
       "invalid args `payload` for command `show_presentation_launcher_menu_window`: invalid type: string \"source\", "
       "expected struct PresentationLauncherMenuPayload"},
      {"resolve_presentation_launcher_menu_direction", {{"menu", "source"}}, "main",
       "only recording controls may resolve the launcher menu"},
      {"resolve_presentation_launcher_menu_direction", {{"menu", "Source"}}, kControls, "invalid launcher menu"},
      {"set_presentation_launcher_menu_open", {{"menu", "source"}}, "recording-frame",
       "only recording controls may resize the launcher menu"},
      {"set_presentation_launcher_menu_open", {{"menu", "other"}}, kControls, "invalid launcher menu"},
  };
  for (const Refusal& r : refusals) {
    auto reply = call(r.command, r.args, r.window);
    EXPECT_EQ(reply.kind, commands::Reply::Kind::Rejection) << r.command;
    EXPECT_EQ(reply.data, r.text) << r.command;
  }
  // The payload by position: eight members, the countdown an unsigned 32-bit
  // whole number.
  auto positional = [](std::size_t members, json::Value countdown) {
    const char* texts[] = {"source", "down", "dark", "en", "area", "", ""};
    json::Value a = json::Value::array();
    for (std::size_t i = 0; i < members; ++i) {
      if (i < std::size(texts)) a.push_back(texts[i]);
      else if (i == std::size(texts)) a.push_back(countdown);
      else a.push_back(0);
    }
    return json::Value{{"payload", std::move(a)}};
  };
  const std::pair<json::Value, const char*> positional_refusals[] = {
      {positional(7, 3), "invalid length 7"},
      {positional(9, 3), "invalid length 9"},
      {positional(8, json::Value(4294967296ULL)), "invalid value"},
      {positional(8, -1), "invalid value"},
      {positional(8, 3.0), "invalid type"},
  };
  for (const auto& [args, text] : positional_refusals) {
    auto reply = call("show_presentation_launcher_menu_window", args);
    EXPECT_EQ(reply.kind, commands::Reply::Kind::Rejection) << args.dump();
    const std::string wrapped =
        std::string("invalid args `payload` for command `show_presentation_launcher_menu_window`: ") + text;
    EXPECT_EQ(reply.data.rfind(wrapped, 0), 0u) << reply.data;
  }
  EXPECT_FALSE(placed(display_, kMenu).viewable) << "a refused menu stays hidden";
  EXPECT_EQ(placed(display_, kControls), (Placed{true, 388, 457, 624, 86})) << "a refusal moves nothing";
  EXPECT_EQ(call("show_presentation_launcher_menu_window", positional(8, json::Value(4294967295ULL))).data, "null");
  ASSERT_EQ(call("hide_presentation_launcher_menu_window", json::Value::object()).data, "null");
  spin_until([&] { return !placed(display_, kMenu).viewable; });

  // A menu inside the launcher: room below at 457; none near the bottom,
  // where it grows upward keeping its bottom edge and shrinks back down.
  EXPECT_EQ(call("resolve_presentation_launcher_menu_direction", {{"menu", "source"}}).data, "\"down\"");
  ASSERT_TRUE(platform::move_resize_window(kControls, 388, 900, 624, 86).ok());
  settle(kControls, {true, 388, 900, 624, 86});
  EXPECT_EQ(call("resolve_presentation_launcher_menu_direction", {{"menu", "source"}}).data, "\"up\"");
  EXPECT_EQ(call("set_presentation_launcher_menu_open", {{"menu", "source"}}).data, "\"up\"");
  EXPECT_EQ(settle(kControls, {true, 388, 540, 624, 446}), (Placed{true, 388, 540, 624, 446}));
  // The toolkit has taken in the new size (a user closes the menu later).
  spin_until([] {
    auto size = platform::window_size(kControls);
    return size.ok() && size->second == 446;
  });
  EXPECT_EQ(call("set_presentation_launcher_menu_open", {{"direction", "up"}}).data, "\"up\"");
  EXPECT_EQ(settle(kControls, {true, 388, 900, 624, 86}), (Placed{true, 388, 900, 624, 86}));
}

constexpr const char* kHandoff = "recording-launcher-handoff";

TEST_F(LauncherWindow, HandOffSurfaceStandsInWhileTheLauncherChangesSize) {
  // Xvfb has no compositing manager: the surfaces are swapped by mapping.
  ASSERT_FALSE(platform::window_system_composited());
  std::vector<std::string> painted;
  bridge_.listen_native("recording-launcher-handoff-painted", [&](std::string_view from, const json::Value& payload) {
    painted.push_back(std::string(from) + json::to_compact(payload));
  });
  state_->recording_controls_ready = true;
  EXPECT_EQ(call("begin_presentation_recording", json::Value::object(), "main").data, "null");
  EXPECT_EQ(settle(kControls, {true, 80, 80, 624, 86}), (Placed{true, 80, 80, 624, 86}));
  // The launcher strip as the controls page hands it over: the element the
  // surface reveals, with a handler the copy must not keep.
  const json::Value handoff{{"markup", "<form id=\"recording-launcher\" class=\"vx-rec-launcher\" hidden "
                                       "onclick=\"x()\">Start<div role=\"menu\">Source</div></form>"},
                            {"theme", "Dark"}, {"direction", "up"}, {"token", "h-1"}};

  struct Refusal {
    const char* command;
    json::Value args;
    const char* text;
  };
  const Refusal refusals[] = {
      {"show_presentation_launcher_resize_handoff", handoff, "only recording controls may hand off launcher paint"},
      {"set_presentation_launcher_resize_surface_hidden", {{"hidden", true}},
       "only recording controls may hide launcher paint"},
      {"hide_presentation_launcher_resize_handoff", json::Value::object(),
       "only recording controls may finish launcher handoff"},
  };
  for (const Refusal& r : refusals) EXPECT_EQ(call(r.command, r.args, "recording-frame").data, r.text) << r.command;
  EXPECT_FALSE(placed(display_, kHandoff).viewable);
  EXPECT_TRUE(placed(display_, kControls).viewable);

  auto hidden = [&](const char* label) {
    spin_until([&] { return !placed(display_, label).viewable; });
    return !placed(display_, label).viewable;
  };
  // Every step leaves at least one of the two on screen.
  auto one_seen = [&] { return placed(display_, kControls).viewable || placed(display_, kHandoff).viewable; };
  auto step = [&](const char* command, const json::Value& args) {
    EXPECT_EQ(call(command, args).data, "null") << command;
    EXPECT_TRUE(one_seen()) << command;
  };

  // The launcher grown downward for a menu; the copy of the strip, for a
  // launcher growing upward, sits at its bottom: 360 pixels lower.
  EXPECT_EQ(call("set_presentation_launcher_menu_open", {{"menu", "source"}}).data, "\"down\"");
  EXPECT_EQ(settle(kControls, {true, 80, 80, 624, 446}), (Placed{true, 80, 80, 624, 446}));
  spin_until([] {
    auto size = platform::window_size(kControls);
    return size.ok() && size->second == 446;
  });
  step("show_presentation_launcher_resize_handoff", handoff);
  EXPECT_FALSE(placed(display_, kHandoff).viewable) << "handed its copy, not yet seen";
  step("set_presentation_launcher_resize_surface_hidden", {{"hidden", true}});
  EXPECT_EQ(settle(kHandoff, {true, 80, 440, 624, 86}), (Placed{true, 80, 440, 624, 86}));
  EXPECT_TRUE(hidden(kControls));
  // The surface's page may still be loading: the copy is handed again
  // until the page takes it (each hand-off replaces the last).
  for (int round = 0; round < 40 && painted.empty(); ++round) {
    spin_until([&] { return !painted.empty(); }, 100);
    if (painted.empty()) {
      EXPECT_EQ(call("show_presentation_launcher_resize_handoff", handoff).data, "null");
    }
  }
  ASSERT_FALSE(painted.empty());
  EXPECT_EQ(painted.front(), R"(recording-launcher-handoff{"token":"h-1"})");
  EXPECT_EQ(call("set_presentation_launcher_menu_open", {{"direction", "up"}}).data, "\"up\"");
  step("set_presentation_launcher_resize_surface_hidden", {{"hidden", false}});
  EXPECT_EQ(settle(kControls, {true, 80, 440, 624, 86}), (Placed{true, 80, 440, 624, 86}));
  EXPECT_TRUE(hidden(kHandoff));
  step("hide_presentation_launcher_resize_handoff", json::Value::object());
  EXPECT_TRUE(hidden(kHandoff));
  EXPECT_EQ(gtk_widget_get_opacity(GTK_WIDGET(labelled(kControls))), 1.0);

  // Ended while the copy stood in: the launcher comes back all the same.
  step("show_presentation_launcher_resize_handoff", handoff);
  step("set_presentation_launcher_resize_surface_hidden", {{"hidden", true}});
  EXPECT_TRUE(hidden(kControls));
  step("hide_presentation_launcher_resize_handoff", json::Value::object());
  EXPECT_EQ(settle(kControls, {true, 80, 440, 624, 86}), (Placed{true, 80, 440, 624, 86}));
  EXPECT_TRUE(hidden(kHandoff));

  // Without the surface: no swap, yet the end still gives the launcher back;
  // the next hand-off builds the surface again.
  ASSERT_TRUE(host_->close_window(kHandoff).ok());
  spin_until([] { return !platform::window_exists(kHandoff); });
  ASSERT_TRUE(platform::set_window_opacity(kControls, 0).ok());
  EXPECT_EQ(call("set_presentation_launcher_resize_surface_hidden", {{"hidden", true}}).data,
            "recording launcher handoff is unavailable");
  EXPECT_EQ(gtk_widget_get_opacity(GTK_WIDGET(labelled(kControls))), 0.0) << "left as it was";
  EXPECT_EQ(call("hide_presentation_launcher_resize_handoff", json::Value::object()).data, "null");
  EXPECT_EQ(gtk_widget_get_opacity(GTK_WIDGET(labelled(kControls))), 1.0);
  step("show_presentation_launcher_resize_handoff", handoff);
  EXPECT_TRUE(platform::window_exists(kHandoff));
  EXPECT_EQ(gtk_widget_get_opacity(GTK_WIDGET(labelled(kHandoff))), 0.0);
  step("set_presentation_launcher_resize_surface_hidden", {{"hidden", true}});
  EXPECT_EQ(settle(kHandoff, {true, 80, 440, 624, 86}), (Placed{true, 80, 440, 624, 86}));
  step("hide_presentation_launcher_resize_handoff", json::Value::object());
  EXPECT_TRUE(hidden(kHandoff));
}

TEST_F(LauncherWindow, UnderACompositorTheSurfacesSwapByOpacity) {
  // A compositing manager announces itself by owning the screen's
  // _NET_WM_CM_S0 selection; this stand-in only owns it.
  const ::Window owner = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
  XSetSelectionOwner(display_, XInternAtom(display_, "_NET_WM_CM_S0", False), owner, CurrentTime);
  XSync(display_, False);
  spin_until([] { return platform::window_system_composited(); });
  ASSERT_TRUE(platform::window_system_composited());

  state_->recording_controls_ready = true;
  EXPECT_EQ(call("begin_presentation_recording", json::Value::object(), "main").data, "null");
  EXPECT_EQ(settle(kControls, {true, 80, 80, 624, 86}), (Placed{true, 80, 80, 624, 86}));
  auto opacity = [](const char* label) { return gtk_widget_get_opacity(GTK_WIDGET(labelled(label))); };
  auto seen = [&](const char* label) { return placed(display_, label).viewable && opacity(label) == 1.0; };
  auto step = [&](const char* command, const json::Value& args) {
    EXPECT_EQ(call(command, args).data, "null") << command;
    EXPECT_TRUE(seen(kControls) || seen(kHandoff)) << command;
  };

  step("show_presentation_launcher_resize_handoff",
       {{"markup", "<div id=\"recording-launcher\">Start</div>"}, {"theme", "light"}, {"direction", "down"},
        {"token", "c-1"}});
  // Shown, topmost and transparent, at the launcher's top edge.
  EXPECT_EQ(settle(kHandoff, {true, 80, 80, 624, 86}), (Placed{true, 80, 80, 624, 86}));
  EXPECT_EQ(opacity(kHandoff), 0.0);
  step("set_presentation_launcher_resize_surface_hidden", {{"hidden", true}});
  EXPECT_EQ(opacity(kHandoff), 1.0);
  EXPECT_EQ(opacity(kControls), 0.0);
  EXPECT_TRUE(placed(display_, kControls).viewable) << "only made transparent";
  step("set_presentation_launcher_resize_surface_hidden", {{"hidden", false}});
  EXPECT_EQ(opacity(kControls), 1.0);
  EXPECT_EQ(opacity(kHandoff), 0.0);
  step("set_presentation_launcher_resize_surface_hidden", {{"hidden", true}});
  step("hide_presentation_launcher_resize_handoff", json::Value::object());
  EXPECT_EQ(opacity(kControls), 1.0);
  EXPECT_EQ(opacity(kHandoff), 0.0);
  spin_until([&] { return !placed(display_, kHandoff).viewable; });
  EXPECT_FALSE(placed(display_, kHandoff).viewable);

  XDestroyWindow(display_, owner);
  XSync(display_, False);
  spin_until([] { return !platform::window_system_composited(); });
}

}  // namespace
}  // namespace vexlo::app
