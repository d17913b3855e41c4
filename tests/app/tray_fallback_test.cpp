// The tray icon on a desktop whose tray is an XEmbed one (no StatusNotifier
// host, a session bus): the icon embeds without a GDK critical, and a left
// click opens the menu.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "notification_bus.h"
#include "vexlo/app/tray_menu.h"
#include "vexlo/platform/tray.h"

// Last: Xlib's macros (None, Bool) clash with the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>

#include <cstdlib>
#include <filesystem>

namespace vexlo::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// trayer, the XEmbed tray, in the top right corner.
class XEmbedTray {
 public:
  XEmbedTray() {
    char program[] = "trayer";
    char a1[] = "--edge", a2[] = "top", a3[] = "--align", a4[] = "right", a5[] = "--widthtype", a6[] = "pixel",
         a7[] = "--width", a8[] = "100", a9[] = "--height", a10[] = "24";
    char* argv[] = {program, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, nullptr};
    ok_ = ::posix_spawnp(&pid_, program, nullptr, nullptr, argv, environ) == 0;
  }
  ~XEmbedTray() {
    if (!ok_) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  bool running(Display* d) const {
    const Atom selection = XInternAtom(d, "_NET_SYSTEM_TRAY_S0", False);
    return ok_ && XGetSelectionOwner(d, selection) != None;
  }

 private:
  pid_t pid_ = -1;
  bool ok_ = false;
};

int criticals = 0;

template <class F>
bool pump_until(F done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
    if (done()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

// The embedded icon: a mapped toplevel plug of the tray icon type.
GtkWidget* tray_plug() {
  GtkWidget* found = nullptr;
  GList* all = gtk_window_list_toplevels();
  for (GList* l = all; l; l = l->next)
    if (g_str_equal(G_OBJECT_TYPE_NAME(l->data), "GtkTrayIcon") && gtk_widget_get_mapped(GTK_WIDGET(l->data)))
      found = GTK_WIDGET(l->data);
  g_list_free(all);
  return found;
}

bool menu_shown() {
  bool shown = false;
  GList* all = gtk_window_list_toplevels();
  for (GList* l = all; l; l = l->next) {
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(l->data));
    shown |= child && GTK_IS_MENU(child) && gtk_widget_get_mapped(GTK_WIDGET(l->data));
  }
  g_list_free(all);
  return shown;
}

TEST(TrayFallback, EmbedsWithoutCriticalAndLeftClickOpensTheMenu) {
  test::NotificationBus bus;
  ASSERT_TRUE(bus.ok()) << "no private session bus";
  setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
  g_log_set_handler("Gdk", static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL | G_LOG_FLAG_FATAL),
                    +[](const gchar*, GLogLevelFlags, const gchar*, gpointer) { ++criticals; }, nullptr);
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  Display* d = gdk_x11_get_default_xdisplay();
  XEmbedTray tray_host;
  ASSERT_TRUE(pump_until([&] { return tray_host.running(d); }, 20s)) << "trayer did not start";

  platform::TraySpec spec;
  spec.id = std::string(kTrayId);
  spec.icon_width = spec.icon_height = 16;
  spec.icon_rgba.assign(16 * 16 * 4, 0xC0);
  spec.icon_folder = fs::path(std::getenv("VEXLO_TEST_TMP")) / "tray-icons";
  spec.tooltip = std::string(tray_tooltip(Language::English));
  spec.entries = tray_menu_entries(settings::default_settings(), Language::English);
  spec.on_menu_event = [](std::string_view) {};
  auto tray = platform::create_tray_icon(spec);
  ASSERT_TRUE(tray.ok()) << tray.error().message;
  ASSERT_TRUE(pump_until([] { return tray_plug() != nullptr; }, 20s)) << "the icon never embedded in the tray";
  EXPECT_EQ(criticals, 0) << "GDK complained while the icon embedded";

  // The tray places and sizes the icon after it is mapped; the click goes
  // where the icon has settled, and again if the first one landed while
  // the tray was still moving it, as a user would click again.
  auto settled_centre = [] {
    std::pair<int, int> last{-1, -1};
    std::pair<int, int> centre{0, 0};
    for (int i = 0; i < 50; ++i) {
      pump_until([] { return false; }, 100ms);
      GdkWindow* icon = gtk_widget_get_window(tray_plug());
      int x = 0, y = 0;
      gdk_window_get_origin(icon, &x, &y);
      centre = {x + gdk_window_get_width(icon) / 2, y + gdk_window_get_height(icon) / 2};
      if (centre == last) break;
      last = centre;
    }
    return centre;
  };
  bool opened = false;
  for (int attempt = 0; attempt < 3 && !opened; ++attempt) {
    const auto [x, y] = settled_centre();
    XTestFakeMotionEvent(d, -1, x, y, 0);
    XTestFakeButtonEvent(d, 1, True, 0);
    XTestFakeButtonEvent(d, 1, False, 0);
    XFlush(d);
    opened = pump_until(menu_shown, 5s);
  }
  EXPECT_TRUE(opened) << "a left click on the icon did not open the menu";
  EXPECT_EQ(criticals, 0);
}

}  // namespace
}  // namespace vexlo::app
