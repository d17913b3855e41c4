// Window chrome on real GTK/WebKit windows under Xvfb: the label becomes
// the window's class while the window is still hidden, a close request can
// be kept (the program hides the window) or let through, page loads are
// reported with their start and end, click-through empties the input
// shape, showing without activation maps the window, and the monitors come
// with their work areas.
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <algorithm>

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "vexlo/platform/webview.h"
#include "vexlo/platform/window_chrome.h"
// After gtest: Xlib's macros (None, Status) clash with its names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>
#include <gdk/gdkx.h>
#undef Status

namespace vexlo::platform {
namespace {

Window xid_of(std::string_view label) {
  Window found = 0;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* l = toplevels; l; l = l->next) {
    const char* own = static_cast<const char*>(g_object_get_data(G_OBJECT(l->data), "vexlo-label"));
    GdkWindow* w = gtk_widget_get_window(GTK_WIDGET(l->data));
    if (own && label == own && w) found = GDK_WINDOW_XID(w);
  }
  g_list_free(toplevels);
  return found;
}

std::string title_of(std::string_view label) {
  std::string title;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* l = toplevels; l; l = l->next) {
    const char* own = static_cast<const char*>(g_object_get_data(G_OBJECT(l->data), "vexlo-label"));
    if (own && label == own) title = gtk_window_get_title(GTK_WINDOW(l->data));
  }
  g_list_free(toplevels);
  return title;
}

void spin_until(const std::function<bool()>& done) {
  for (int i = 0; i < 3000 && !done(); ++i) {
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
    if (!done()) g_usleep(5000);
  }
}

// Hooks that write down what their windows told them; a close request is
// kept (the window hidden by the hook) while `keep` holds.
class RecordedWindowHooks final : public WindowHooks {
 public:
  bool on_close_requested(std::string_view label) override {
    closes.emplace_back(label);
    if (keep) (void)hide_window(label);
    return keep;
  }
  void on_page_load(std::string_view label, bool started) override {
    loads.push_back(std::string(label) + (started ? ":start" : ":end"));
  }
  void on_focus_changed(std::string_view label, bool focused) override {
    seen.push_back(std::string(label) + (focused ? ":in" : ":out"));
  }
  void on_moved(std::string_view label) override { seen.push_back(std::string(label) + ":moved"); }

  bool keep = true;
  std::vector<std::string> closes, loads;
  std::vector<std::string> seen;  // focus changes and moves
};

// A host with two blank 300x200 windows of these labels.
std::unique_ptr<WebviewHost> host_with_windows(std::initializer_list<const char*> labels) {
  WebviewHostOptions options;
  options.software_rendering = true;
  auto host = create_webview_host(std::move(options));
  EXPECT_TRUE(host.ok()) << host.error().message;
  if (!host.ok()) return nullptr;
  for (const char* label : labels) {
    WebviewWindowOptions w;
    w.label = label;
    w.url = "about:blank";
    w.title = "Vexlo";
    w.width = 300;
    w.height = 200;
    EXPECT_TRUE((*host)->create_window(w).ok()) << label;
  }
  return std::move(*host);
}

TEST(WindowChrome, HooksClassShapeAndMonitors) {
  auto host = host_with_windows({"main", "recording-frame"});
  ASSERT_TRUE(host);

  auto hooks = std::make_shared<RecordedWindowHooks>();
  const std::vector<std::string>& loads = hooks->loads;
  const std::vector<std::string>& closes = hooks->closes;
  ASSERT_TRUE(install_window_hooks("main", hooks).ok());
  EXPECT_FALSE(install_window_hooks("no-such-window", hooks).ok());

  // Named for the window system while still hidden.
  Display* display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
  const Window main_xid = xid_of("main");
  ASSERT_NE(main_xid, 0u);
  XClassHint hint{};
  ASSERT_TRUE(XGetClassHint(display, main_xid, &hint));
  EXPECT_STREQ(hint.res_name, "main");
  EXPECT_STREQ(hint.res_class, "Vexlo");
  XFree(hint.res_name);
  XFree(hint.res_class);
  EXPECT_FALSE(window_visible("main"));

  // A page load reports its start and its end.
  host->eval_script("main", "location.href = 'about:blank#again'; location.reload();");
  spin_until([&] { return loads.size() >= 2; });
  ASSERT_GE(loads.size(), 2u);
  EXPECT_EQ(loads[0], "main:start");
  EXPECT_EQ(loads[1], "main:end");

  // Shown without activation, then a close request that the program keeps.
  ASSERT_TRUE(show_window_no_activate("main", true).ok());
  EXPECT_TRUE(window_visible("main"));
  // The close button's road: the window system's delete request.
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = main_xid;
  e.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, main_xid, False, NoEventMask, &e);
  XFlush(display);
  spin_until([&] { return closes.size() == 1; });
  EXPECT_EQ(closes, std::vector<std::string>{"main"});
  EXPECT_TRUE(window_exists("main"));
  EXPECT_FALSE(window_visible("main"));
  ASSERT_TRUE(present_window("main").ok());
  EXPECT_TRUE(window_visible("main"));

  // Click-through: an empty input shape, and back to the whole window.
  ASSERT_TRUE(set_click_through("main", true).ok());
  XSync(display, False);
  int count = -1, ordering = 0;
  XRectangle* rects = XShapeGetRectangles(display, main_xid, ShapeInput, &count, &ordering);
  EXPECT_EQ(count, 0);
  if (rects) XFree(rects);
  ASSERT_TRUE(set_click_through("main", false).ok());
  XSync(display, False);
  rects = XShapeGetRectangles(display, main_xid, ShapeInput, &count, &ordering);
  EXPECT_GE(count, 1);
  if (rects) XFree(rects);

  EXPECT_TRUE(set_window_opacity("main", 0).ok());
  EXPECT_TRUE(set_keep_above("main", true).ok());
  EXPECT_TRUE(set_skip_taskbar("main", true).ok());
  EXPECT_TRUE(set_window_title("main", "Vexlo — Settings").ok());
  EXPECT_EQ(title_of("main"), "Vexlo — Settings");

  // Let the close through this time: the window goes.
  hooks->keep = false;
  XSendEvent(display, main_xid, False, NoEventMask, &e);
  XFlush(display);
  spin_until([&] { return !window_exists("main"); });
  EXPECT_FALSE(window_exists("main"));
  EXPECT_TRUE(window_exists("recording-frame"));
  EXPECT_FALSE(set_window_title("main", "x").ok());

  const auto monitors = list_monitors();
  ASSERT_EQ(monitors.size(), 1u);
  EXPECT_EQ(monitors[0].width, 1920);
  EXPECT_EQ(monitors[0].height, 1080);
  EXPECT_GE(monitors[0].work_x, monitors[0].x);
  EXPECT_LE(monitors[0].work_width, monitors[0].width);
  EXPECT_GT(monitors[0].work_height, 0);
  EXPECT_EQ(monitors[0].scale, 1.0);

  // The monitor that holds a window: the one there is, whole.
  auto holding = window_monitor("recording-frame");
  ASSERT_TRUE(holding.ok()) << holding.error().message;
  EXPECT_EQ(holding->x, 0);
  EXPECT_EQ(holding->y, 0);
  EXPECT_EQ(holding->width, 1920);
  EXPECT_EQ(holding->height, 1080);
  EXPECT_TRUE(holding->primary || monitors[0].primary == holding->primary);
  EXPECT_EQ(window_monitor("main").error().code, "WINDOW_NOT_FOUND");

  // Hooks that hear nothing let a close request through.
  ASSERT_TRUE(install_window_hooks("recording-frame", std::make_shared<UnbuiltWindowHooks>()).ok());
  ASSERT_TRUE(show_window_no_activate("recording-frame", false).ok());
  e.xclient.window = xid_of("recording-frame");
  XSendEvent(display, e.xclient.window, False, NoEventMask, &e);
  XFlush(display);
  spin_until([&] { return !window_exists("recording-frame"); });
  EXPECT_FALSE(window_exists("recording-frame"));
  EXPECT_EQ(closes, std::vector<std::string>({"main", "main"})) << "the first window's hooks hear nothing of it";
}

// The focus coming to a window and leaving it, and the window system
// moving it, reach its hooks; a size change in place is no move.
TEST(WindowChrome, FocusAndMoveHooks) {
  auto host = host_with_windows({"focus-main", "focus-other"});
  ASSERT_TRUE(host);
  auto hooks = std::make_shared<RecordedWindowHooks>();
  const std::vector<std::string>& seen = hooks->seen;
  ASSERT_TRUE(install_window_hooks("focus-main", hooks).ok());
  ASSERT_TRUE(present_window("focus-main").ok());
  ASSERT_TRUE(present_window("focus-other").ok());
  Display* display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
  auto focus = [&](const char* label) {
    XSetInputFocus(display, xid_of(label), RevertToParent, CurrentTime);
    XFlush(display);
  };
  auto saw = [&](const std::string& what) {
    spin_until([&] { return std::find(seen.begin(), seen.end(), what) != seen.end(); });
    return std::find(seen.begin(), seen.end(), what) != seen.end();
  };
  // What the window system has to tell, told: a fixed while, as no event
  // says that nothing more comes.
  auto settle = [] {
    for (int i = 0; i < 40; ++i) {
      while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
      g_usleep(5000);
    }
  };
  spin_until([&] { return window_visible("focus-main") && window_visible("focus-other"); });
  settle();
  focus("focus-main");
  EXPECT_TRUE(saw("focus-main:in"));
  focus("focus-other");
  EXPECT_TRUE(saw("focus-main:out"));

  auto moves = [&] { return std::count(seen.begin(), seen.end(), "focus-main:moved"); };
  ASSERT_TRUE(move_resize_window("focus-main", 40, 60, 300, 200).ok());
  settle();
  const auto before = moves();
  ASSERT_TRUE(move_resize_window("focus-main", 140, 90, 300, 200).ok());
  spin_until([&] { return moves() > before; });
  EXPECT_EQ(moves(), before + 1);
  ASSERT_TRUE(move_resize_window("focus-main", 140, 90, 320, 220).ok());
  settle();
  EXPECT_EQ(moves(), before + 1) << "a resize in place is no move";

}

TEST(WindowPlacement, QuickOverlayButtonStaysOnItsMonitor) {
  EXPECT_EQ(quick_overlay_side(1.5, false), 96);
  EXPECT_EQ(quick_overlay_side(1.5, true), 420);
  EXPECT_EQ(quick_overlay_side(0, true), 1);
  EXPECT_EQ(quick_overlay_side(1e12, true), 2147483647);

  MonitorInfo m;
  m.width = 1920;
  m.height = 1080;
  MonitorInfo right = m;
  right.x = 1920;
  right.scale = 2.0;
  const std::vector<MonitorInfo> one{m}, two{m, right};
  struct Case {
    const std::vector<MonitorInfo>* monitors;
    int x, y, want_x, want_y;
  };
  const std::vector<MonitorInfo> none;
  const std::vector<Case> cases = {
      {&one, 5, 500, 10, 500},      {&one, 1850, 500, 1846, 500}, {&one, 30, 20, 10, 10},
      {&one, 40, 20, 40, 10},       {&one, 500, 500, 500, 500},   {&one, -4000, 9000, 10, 1006},
      // On the second monitor with scale 2: margin 20, snap 44, button 128.
      {&two, 1960, 500, 1940, 500}, {&two, 3800, 1000, 3692, 932}, {&two, 3000, 70, 3000, 70},
      {&none, -7, 12345, -7, 12345},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
    EXPECT_EQ(clamp_quick_overlay_position(*c.monitors, c.x, c.y), std::make_pair(c.want_x, c.want_y));
  }
  // A monitor narrower than the button: the left and top edges win.
  MonitorInfo tiny;
  tiny.width = 50;
  tiny.height = 40;
  EXPECT_EQ(clamp_quick_overlay_position({tiny}, 30, 30), std::make_pair(10, 10));
}

}  // namespace
}  // namespace vexlo::platform
