#pragma once
// The real shell with a real web host on a real X server whose desktop keeps
// a panel's 40 pixels at the bottom, for tests that place the shell's windows
// and read back where the X server put them.
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "labelled_window.h"
#include "shell_internal.h"
#include "vexlo/commands/dispatcher.h"
#include "vexlo/platform/window_chrome.h"
#include "vexlo/app/program_states.h"
// After gtest and every header of ours: Xlib's macros (None, Status) clash
// with their names, so include this last and #undef Status after any other
// X headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

namespace vexlo::app::testing {

// Runs the main loop until done() holds or about `rounds` short waits pass.
inline void spin_until(const std::function<bool()>& done, int rounds = 3000) {
  for (int i = 0; i < rounds && !done(); ++i) {
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
    if (!done()) g_usleep(5000);
  }
}

// A window's place on the root as the X server has it.
struct Placed {
  bool viewable = false;
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Placed&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Placed& p) {
  return out << (p.viewable ? "shown " : "hidden ") << p.width << "x" << p.height << "+" << p.x << "+" << p.y;
}

inline ::Window xid(const char* label) {
  auto handle = platform::window_native_handle(label);
  return handle.ok() && *handle ? static_cast<::Window>(**handle) : 0;
}

inline Placed placed(Display* d, const char* label) {
  Placed p;
  ::Window w = xid(label);
  XWindowAttributes a{};
  if (!w || !XGetWindowAttributes(d, w, &a)) return p;
  ::Window child;
  XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &p.x, &p.y, &child);
  p.viewable = a.map_state == IsViewable;
  p.width = a.width;
  p.height = a.height;
  return p;
}

class ShellWindowTest : public ::testing::Test {
 protected:
  ShellWindowTest()
      : context_(webhost::generate_app_context(webhost::embedded_asset_provider())),
        bridge_(context_, platform::desktop_main_loop()),
        app_(bridge_),
        tasks_(1, 1),
        dispatcher_(table_, app_, tasks_) {}

  // Call under ASSERT_NO_FATAL_FAILURE.
  void open_display() {
    display_ = XOpenDisplay(nullptr);
    ASSERT_NE(display_, nullptr);
    // The desktop keeps 40 pixels at the bottom for a panel.
    long area[4] = {0, 0, 1920, 1040};
    XChangeProperty(display_, DefaultRootWindow(display_), XInternAtom(display_, "_NET_WORKAREA", False), XA_CARDINAL,
                    32, PropModeReplace, reinterpret_cast<unsigned char*>(area), 4);
    XSync(display_, False);
  }
  // A software-rendered web host that the shell and the bridge both use.
  // Call under ASSERT_NO_FATAL_FAILURE.
  void attach_host() {
    platform::WebviewHostOptions options = bridge_.host_options();
    options.software_rendering = true;
    auto host = platform::create_webview_host(std::move(options));
    ASSERT_TRUE(host.ok()) << host.error().message;
    host_ = std::move(*host);
    shell_->attach_host(*host_);
    bridge_.attach(*host_, dispatcher_);
  }
  void TearDown() override {
    tasks_.shutdown();
    if (display_) XCloseDisplay(display_);
  }

  commands::Reply call_as(const std::string& name, const json::Value& args, const std::string& window) {
    commands::Reply out;
    commands::Call c;
    c.name = name;
    c.payload = args;
    c.window = commands::Window{window};
    c.reply = commands::ReplyChannel([&](commands::Reply r) { out = std::move(r); });
    EXPECT_TRUE(dispatcher_.handle_command_call(std::move(c)));
    return out;
  }
  Placed settle(const char* label, const Placed& expected) {
    spin_until([&] { return placed(display_, label) == expected; });
    return placed(display_, label);
  }

  webhost::AppContext context_;
  webhost::WebBridge bridge_;
  vexlo::app::ProgramStates states_;
  commands::App app_;
  commands::TaskRuntime tasks_;
  commands::CommandTable table_;
  commands::Dispatcher dispatcher_;
  std::shared_ptr<Shell> shell_;
  std::unique_ptr<platform::WebviewHost> host_;
  Display* display_ = nullptr;
};

}  // namespace vexlo::app::testing
