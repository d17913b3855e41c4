// A notification that no service shows, with no fallback of the caller's:
// the program's own plate carries its title and body, is named so that tools
// and the recorder's eraser know it, takes no focus, a newer one replaces
// an older one, a click closes it, and a screen sync withdraws it.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "vexlo/platform/main_loop.h"
#include "vexlo/platform/notify.h"
#include "vexlo/platform/window_sync.h"

// Last: Xlib's macros clash with the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>

namespace vexlo::platform {
namespace {

void spin_until(const std::function<bool()>& done) {
  for (int i = 0; i < 2500 && !done(); ++i) {
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
    if (!done()) g_usleep(2000);
  }
}

// Our toplevels that the window system knows as instance "confirmation" of
// class "Vexlo", and are shown.
std::vector<GtkWindow*> plates() {
  std::vector<GtkWindow*> out;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* l = toplevels; l; l = l->next) {
    GtkWidget* widget = GTK_WIDGET(l->data);
    GdkWindow* window = gtk_widget_get_window(widget);
    if (!window || !gtk_widget_get_visible(widget)) continue;
    XClassHint hint{};
    if (!XGetClassHint(GDK_WINDOW_XDISPLAY(window), GDK_WINDOW_XID(window), &hint)) continue;
    const bool ours = hint.res_name && hint.res_class && std::string(hint.res_name) == "confirmation" &&
                      std::string(hint.res_class) == "Vexlo";
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
    if (ours) out.push_back(GTK_WINDOW(l->data));
  }
  g_list_free(toplevels);
  return out;
}

class ConfirmationWindow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/vexlo-no-bus", 1);
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    bind_desktop_main_loop_to_this_thread();
  }
  void TearDown() override {
    for (GtkWindow* w : plates()) gtk_widget_destroy(GTK_WIDGET(w));
  }
};

TEST_F(ConfirmationWindow, CarriesTheTextTakesNoFocusAndANewerReplacesTheOlder) {
  show_desktop_notification({"Vexlo", "Capture 400×300 · /tmp/a.png", "app.vexlo.desktop"}, [] {});
  spin_until([] { return plates().size() == 1; });
  ASSERT_EQ(plates().size(), 1u);
  GtkWindow* first = plates()[0];
  EXPECT_STREQ(gtk_window_get_title(first), "Vexlo: Capture 400×300 · /tmp/a.png");
  EXPECT_FALSE(gtk_window_get_accept_focus(first));
  EXPECT_FALSE(gtk_window_has_toplevel_focus(first));

  show_desktop_notification({"Vexlo", "Text recognised: 12 words", "app.vexlo.desktop"}, [] {});
  spin_until([&] { return plates().size() == 1 && plates()[0] != first; });
  ASSERT_EQ(plates().size(), 1u) << "the newer one replaces the older";
  EXPECT_STREQ(gtk_window_get_title(plates()[0]), "Vexlo: Text recognised: 12 words");
}

TEST_F(ConfirmationWindow, AClickClosesIt) {
  show_desktop_notification({"Vexlo", "Capture 10×10", "app.vexlo.desktop"}, [] {});
  spin_until([] { return plates().size() == 1; });
  ASSERT_EQ(plates().size(), 1u);
  GtkWidget* plate = GTK_WIDGET(plates()[0]);
  spin_until([&] { return gtk_widget_get_mapped(plate); });
  int x = 0, y = 0;
  gdk_window_get_origin(gtk_widget_get_window(plate), &x, &y);
  Display* d = GDK_WINDOW_XDISPLAY(gtk_widget_get_window(plate));
  XTestFakeMotionEvent(d, -1, x + 10, y + 10, 0);
  XTestFakeButtonEvent(d, 1, True, 0);
  XTestFakeButtonEvent(d, 1, False, 0);
  XFlush(d);
  spin_until([] { return plates().empty(); });
  EXPECT_TRUE(plates().empty());
}

TEST_F(ConfirmationWindow, ASyncBeforeAGrabWithdrawsIt) {
  show_desktop_notification({"Vexlo", "Capture 10×10", "app.vexlo.desktop"}, [] {});
  spin_until([] { return plates().size() == 1; });
  ASSERT_EQ(plates().size(), 1u);
  ASSERT_TRUE(sync_window_system().ok());
  EXPECT_TRUE(plates().empty());
}

// The caller's own fallback is the one the user gets.
TEST_F(ConfirmationWindow, NoneWhenTheCallerHasAFallback) {
  int unshown = 0;
  show_desktop_notification({"Vexlo", "Could not save the capture", "app.vexlo.desktop"}, [] {}, [&] { ++unshown; });
  spin_until([&] { return unshown == 1; });
  EXPECT_EQ(unshown, 1);
  EXPECT_TRUE(plates().empty());
}

}  // namespace
}  // namespace vexlo::platform
