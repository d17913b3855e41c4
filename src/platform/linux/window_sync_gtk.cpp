// The toolkit's connection to the X server buffers requests until its main
// loop iterates; a capture started on the main thread would otherwise grab
// the screen before its own windows' unmaps even left the process. Under a
// window manager a toplevel sits in the manager's frame, which the manager
// unmaps only after it has seen the window go: until then the frame, half
// painted, is still on the screen.
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <X11/Xlib.h>
// Xlib's macro would take the program's own Status type.
#undef Status

#include <chrono>
#include <thread>

#include "confirmation_window.h"
#include "vexlo/platform/main_loop.h"
#include "vexlo/platform/window_sync.h"

namespace vexlo::platform {
namespace {

// How long a window manager may take to take down a hidden window's frame;
// one that takes longer is left as it is rather than holding the capture.
constexpr auto kFrameWait = std::chrono::milliseconds(1000);
constexpr auto kFramePoll = std::chrono::milliseconds(5);

// The window's ancestor just below the root: the manager's frame, or the
// window itself when nobody reparented it.
::Window frame_of(Display* d, ::Window w) {
  for (int depth = 0; depth < 16; ++depth) {
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned n = 0;
    if (!XQueryTree(d, w, &root, &parent, &children, &n)) return 0;
    if (children) XFree(children);
    if (parent == root || parent == 0) return w;
    w = parent;
  }
  return 0;
}

bool viewable(Display* d, ::Window w) {
  XWindowAttributes a{};
  return w != 0 && XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable;
}

// Sends and waits for our own requests, then tells whether a window of ours
// that the toolkit has hidden still has a frame on the screen.
bool sync_and_find_leftover_frame() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return false;
  // A grab comes next: our own confirmation has no place in it.
  linux_impl::withdraw_confirmation_window();
  gdk_display_sync(display);
  if (!GDK_IS_X11_DISPLAY(display)) return false;
  Display* d = gdk_x11_display_get_xdisplay(display);
  bool leftover = false;
  gdk_x11_display_error_trap_push(display);
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* item = toplevels; item && !leftover; item = item->next) {
    GtkWidget* widget = GTK_WIDGET(item->data);
    GdkWindow* window = gtk_widget_get_window(widget);
    if (!window || gtk_widget_get_visible(widget) || !GDK_IS_X11_WINDOW(window)) continue;
    const ::Window own = gdk_x11_window_get_xid(window);
    const ::Window frame = frame_of(d, own);
    leftover = frame != 0 && frame != own && viewable(d, frame) && !viewable(d, own);
  }
  g_list_free(toplevels);
  gdk_x11_display_error_trap_pop_ignored(display);
  return leftover;
}

}  // namespace

Status sync_window_system() {
  const auto until = std::chrono::steady_clock::now() + kFrameWait;
  for (;;) {
    auto leftover = desktop_main_loop().call(sync_and_find_leftover_frame, MainLoopLimit::window_step);
    if (!leftover.ok()) return make_error("WINDOW_SYNC", "the main loop did not answer: " + leftover.error().message);
    if (!*leftover || std::chrono::steady_clock::now() >= until) return {};
    std::this_thread::sleep_for(kFramePoll);
  }
}

}  // namespace vexlo::platform
