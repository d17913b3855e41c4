// The teleprompter window's commands on a real X server through the shell:
// hide without a window builds none, the default place under a work area,
// the toggle, pass-through, the callers refused with their texts, the resize
// directions, the window's class that keeps it out of recordings, and a
// window dragged off screen that is back inside its monitor once the button
// comes up.
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <functional>

#include "shell_internal.h"
#include "teleprompter_commands.h"
#include "teleprompter_windows.h"
#include "vexlo/commands/dispatcher.h"
#include "vexlo/platform/window_chrome.h"
// After gtest: Xlib's macros (None, Status) clash with its names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/shape.h>
#include <gdk/gdkx.h>
#undef Status

namespace vexlo::app {
namespace {

constexpr const char* kLabel = "recording-teleprompter";

void spin_until(const std::function<bool()>& done) {
  for (int i = 0; i < 3000 && !done(); ++i) {
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
    if (!done()) g_usleep(5000);
  }
}

// The window's place on the root as the X server has it.
struct Placed {
  bool viewable = false;
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Placed&) const = default;
};

::Window xid() {
  auto handle = platform::window_native_handle(kLabel);
  return handle.ok() && *handle ? static_cast<::Window>(**handle) : 0;
}

Placed placed(Display* d) {
  Placed p;
  ::Window w = xid();
  XWindowAttributes a{};
  if (!w || !XGetWindowAttributes(d, w, &a)) return p;
  ::Window child;
  XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &p.x, &p.y, &child);
  p.viewable = a.map_state == IsViewable;
  p.width = a.width;
  p.height = a.height;
  return p;
}

// Lets the main loop run for a short while (pointer steps, GDK requests).
void drain(int rounds = 20) {
  for (int i = 0; i < rounds; ++i) {
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
    g_usleep(5000);
  }
}

int input_rects(Display* d) {
  gdk_display_sync(gdk_display_get_default());
  int count = 0, ordering = 0;
  XRectangle* rects = XShapeGetRectangles(d, xid(), ShapeInput, &count, &ordering);
  if (rects) XFree(rects);
  return count;
}

class TeleprompterWindow : public ::testing::Test {
 protected:
  TeleprompterWindow()
      : context_(webhost::generate_app_context(webhost::embedded_asset_provider())),
        bridge_(context_, platform::desktop_main_loop()),
        app_(bridge_),
        tasks_(1, 1),
        dispatcher_(table_, app_, tasks_) {}

  void SetUp() override {
    display_ = XOpenDisplay(nullptr);
    ASSERT_NE(display_, nullptr);
    // The desktop keeps 40 pixels at the bottom for a panel.
    long area[4] = {0, 0, 1920, 1040};
    XChangeProperty(display_, DefaultRootWindow(display_), XInternAtom(display_, "_NET_WORKAREA", False), XA_CARDINAL,
                    32, PropModeReplace, reinterpret_cast<unsigned char*>(area), 4);
    XSync(display_, False);
    shell_ = std::make_shared<Shell>(app_, context_, bridge_, tasks_);
    app_.states().manage(shell_);
    app_.states().manage(create_app_state());
    platform::WebviewHostOptions options = bridge_.host_options();
    options.software_rendering = true;
    auto host = platform::create_webkit_host(std::move(options));
    ASSERT_TRUE(host.ok()) << host.error().message;
    host_ = std::move(*host);
    shell_->attach_host(*host_);
    install_teleprompter_windows(*shell_);
    teleprompter::register_teleprompter_commands(table_);
  }
  void TearDown() override {
    tasks_.shutdown();
    if (display_) XCloseDisplay(display_);
  }

  commands::Reply call(const std::string& name, const std::string& args, const std::string& window = kLabel) {
    commands::Reply out;
    commands::Call c;
    c.name = name;
    c.payload = *json::parse_value(args);
    c.window = commands::Window{window};
    c.reply = commands::ReplyChannel([&](commands::Reply r) { out = std::move(r); });
    EXPECT_TRUE(dispatcher_.handle_command_call(std::move(c)));
    return out;
  }
  bool moved_by_user() { return app_.states().get<teleprompter::TeleprompterWindows>()->moved_by_user.load(); }
  Placed settle(const Placed& expected) {
    spin_until([&] { return placed(display_) == expected; });
    return placed(display_);
  }

  webhost::AppContext context_;
  webhost::WebBridge bridge_;
  commands::App app_;
  commands::TaskRuntime tasks_;
  commands::CommandTable table_;
  commands::Dispatcher dispatcher_;
  std::shared_ptr<Shell> shell_;
  std::unique_ptr<platform::WebviewHost> host_;
  Display* display_ = nullptr;
};

TEST_F(TeleprompterWindow, PlaceToggleAndRoutes) {
  // Hiding a window that does not exist builds none.
  EXPECT_EQ(call("hide_recording_teleprompter", "{}").data, "null");
  EXPECT_FALSE(platform::window_exists(kLabel));

  // Pass-through before the first showing builds the window hidden.
  EXPECT_EQ(call("set_recording_teleprompter_interactive", R"({"interactive":false})").data, "null");
  ASSERT_TRUE(platform::window_exists(kLabel));
  EXPECT_FALSE(platform::window_visible(kLabel));
  EXPECT_EQ(input_rects(display_), 0);
  EXPECT_FALSE(call("set_recording_teleprompter_interactive", R"({"interactive":"false"})").ok());
  EXPECT_EQ(call("set_recording_teleprompter_interactive", R"({"interactive":true})").data, "null");
  EXPECT_GT(input_rects(display_), 0);

  // The recorder leaves out every window of this class and instance.
  XClassHint hint{};
  ASSERT_TRUE(XGetClassHint(display_, xid(), &hint));
  EXPECT_STREQ(hint.res_name, kLabel);
  EXPECT_STREQ(hint.res_class, "Vexlo");
  XFree(hint.res_name);
  XFree(hint.res_class);

  auto shown = call("toggle_recording_teleprompter", "{}");
  EXPECT_EQ(shown.data, "true");
  EXPECT_EQ(settle({true, 600, 24, 720, 300}), (Placed{true, 600, 24, 720, 300}));
  EXPECT_EQ(call("toggle_recording_teleprompter", "{}").data, "false");
  spin_until([&] { return !placed(display_).viewable; });
  EXPECT_FALSE(placed(display_).viewable);

  // Other windows are refused with the exact texts and set no mark.
  struct Refusal {
    const char* command;
    const char* args;
    const char* text;
  };
  const Refusal refusals[] = {
      {"start_recording_teleprompter_drag", "{}", "only the recording teleprompter may use this drag route"},
      {"start_recording_teleprompter_resize", R"({"direction":"up"})",
       "only the recording teleprompter may use this resize route"},
      {"start_recording_camera_preview_drag", "{}", "only the recording camera preview may use this drag route"},
  };
  for (const Refusal& r : refusals) {
    auto reply = call(r.command, r.args, "recording-controls");
    EXPECT_EQ(reply.kind, commands::Reply::Kind::Rejection) << r.command;
    EXPECT_EQ(reply.data, r.text) << r.command;
  }
  for (const char* bad : {"up", "north east", "n", ""}) {
    auto reply = call("start_recording_teleprompter_resize", json::Value{{"direction", bad}}.dump());
    EXPECT_EQ(reply.data, "invalid teleprompter resize direction") << bad;
  }
  EXPECT_FALSE(moved_by_user());
  for (const char* good : {"North-East", "north_east"}) {
    EXPECT_EQ(call("start_recording_teleprompter_resize", json::Value{{"direction", good}}.dump()).data, "null")
        << good;
  }
  EXPECT_TRUE(moved_by_user());
  // No button is held: the resizes end at once and clamp the window.
  drain();
}

TEST_F(TeleprompterWindow, DraggedOffScreenComesBackWhenDropped) {
  ASSERT_EQ(call("show_recording_teleprompter", "{}").data, "null");
  ASSERT_EQ(settle({true, 600, 24, 720, 300}), (Placed{true, 600, 24, 720, 300}));
  // The button goes down near the window's left edge, the page asks for the
  // move, and the pointer travels to the screen's right edge.
  XTestFakeMotionEvent(display_, -1, 610, 40, 0);
  XTestFakeButtonEvent(display_, 1, True, 0);
  XSync(display_, False);
  drain();
  ASSERT_EQ(call("start_recording_teleprompter_drag", "{}").data, "null");
  for (int x = 610; x <= 1915; x += 50) {
    XTestFakeMotionEvent(display_, -1, std::min(x, 1915), 40, 0);
    XSync(display_, False);
    drain(4);
  }
  spin_until([&] { return placed(display_).x > 1600; });
  EXPECT_GT(placed(display_).x + 720, 1920) << "the window followed the pointer off the screen";
  XTestFakeButtonEvent(display_, 1, False, 0);
  XSync(display_, False);
  EXPECT_EQ(settle({true, 1200, 24, 720, 300}), (Placed{true, 1200, 24, 720, 300}));
  // Shown again, it keeps the user's place.
  ASSERT_EQ(call("toggle_recording_teleprompter", "{}").data, "false");
  ASSERT_EQ(call("toggle_recording_teleprompter", "{}").data, "true");
  EXPECT_EQ(settle({true, 1200, 24, 720, 300}), (Placed{true, 1200, 24, 720, 300}));
}

}  // namespace
}  // namespace vexlo::app
