// A window moved or resized with the pointer until the primary button comes
// up: by the window manager where it offers the move, else followed here.
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
// Xlib's macro would rename our result type.
#undef Status

#include <algorithm>
#include <functional>
#include <string>

#include "vexlo/core/callback.h"
#include "vexlo/platform/window_chrome.h"
#include "window_chrome_gtk.h"

namespace vexlo::platform {
namespace {

using linux_impl::find_window;

// One window moved with the pointer until the primary button comes up.
struct PointerMove {
  // Kept instead of a GtkWindow pointer, because the window may be closed in mid-drag: each step
  // looks it up again and gets null once it is gone.
  std::string label;
  GdkDevice* pointer = nullptr;
  int grab_dx = 0, grab_dy = 0;  // pointer minus window origin at the start, logical px
  // When set, the steps only watch the button and leave the window's position to the manager.
  bool by_window_manager = false;
  // Runs once, when the drag ends by release or by the window's disappearance; a start that
  // returns an error never runs it.
  std::function<void()> done;
};

constexpr guint kPointerMoveIntervalMs = 10;

// Timer callback that owns its PointerMove. It polls the button rather than waiting for a release
// event, and the timer goes on only while the window exists and button 1 is down; otherwise it
// frees the state, reports through done and removes itself.
gboolean pointer_move_step(gpointer data) {
  auto* move = static_cast<PointerMove*>(data);
  GtkWindow* window = find_window(move->label);
  GdkScreen* screen = nullptr;
  int px = 0, py = 0;
  gdk_device_get_position(move->pointer, &screen, &px, &py);
  // Starts at zero, so a pointer with no known screen counts as released and the drag ends instead
  // of running forever.
  GdkModifierType mask{};
  GdkWindow* root = screen ? gdk_screen_get_root_window(screen) : nullptr;
  if (root) gdk_window_get_device_position(root, move->pointer, nullptr, nullptr, &mask);
  const bool held = (mask & GDK_BUTTON1_MASK) != 0;
  // Keeps the grabbed spot under the pointer: grabbed at (500, 300) in a window at (400, 280), the
  // offset is (100, 20), so a pointer at (530, 310) puts the window at (430, 290).
  if (window && held && !move->by_window_manager) gtk_window_move(window, px - move->grab_dx, py - move->grab_dy);
  if (window && held) return G_SOURCE_CONTINUE;
  // Moved out first, since deleting the state would destroy the callback; done then runs with
  // nothing of this drag left.
  auto done = std::move(move->done);
  delete move;
  done();
  return G_SOURCE_REMOVE;
}

}  // namespace

Status follow_pointer_move(std::string_view label, std::function<void()> done) {
  VX_FIND_WINDOW(window, label);
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return make_error("WINDOW_CHROME", "no pointer to move the window with");
  // The step calls done without testing it, and calling an empty std::function throws, so it goes
  // through or_nothing here. Nothing returns between this allocation and the timer that takes it
  // over.
  auto* move = new PointerMove{std::string(label), pointer, 0, 0, false, or_nothing(std::move(done))};
  int px = 0, py = 0, wx = 0, wy = 0;
  gdk_device_get_position(pointer, nullptr, &px, &py);
  gtk_window_get_position(window, &wx, &wy);
  move->grab_dx = px - wx;
  move->grab_dy = py - wy;
  // A window manager that offers the move does it (and its snapping); with
  // none, as on a bare X server, the window follows the pointer here.
  GdkScreen* screen = gtk_widget_get_screen(GTK_WIDGET(window));
  // The screen type is tested first because the hint query is valid only for X11 screens; any
  // other backend takes the polling path.
  if (GDK_IS_X11_SCREEN(screen) &&
      gdk_x11_screen_supports_net_wm_hint(screen, gdk_atom_intern_static_string("_NET_WM_MOVERESIZE"))) {
    move->by_window_manager = true;
    gtk_window_begin_move_drag(window, 1, px, py, GDK_CURRENT_TIME);
  }
  // Needed even when the manager moves the window, since this timer is what notices the release
  // and calls done. If the button is already up, the first step ends the drag, so done never runs
  // inside this call.
  g_timeout_add(kPointerMoveIntervalMs, pointer_move_step, move);
  return {};
}

namespace {

struct PointerResize {
  std::string label;
  GdkDevice* pointer = nullptr;
  WindowEdge edge = WindowEdge::SouthEast;
  int min_width = 1, min_height = 1;   // logical px
  int start_px = 0, start_py = 0;      // pointer at the start, logical px
  // Each step works from this starting rectangle, not from the last one applied, so clamping at
  // the minimum leaves no error behind when the pointer comes back.
  int x = 0, y = 0, width = 0, height = 0;  // window at the start, logical px
  bool by_window_manager = false;
  std::function<void()> done;
};

GdkWindowEdge gdk_edge(WindowEdge e) {
  switch (e) {
    case WindowEdge::North: return GDK_WINDOW_EDGE_NORTH;
    case WindowEdge::South: return GDK_WINDOW_EDGE_SOUTH;
    case WindowEdge::East: return GDK_WINDOW_EDGE_EAST;
    case WindowEdge::West: return GDK_WINDOW_EDGE_WEST;
    case WindowEdge::NorthEast: return GDK_WINDOW_EDGE_NORTH_EAST;
    case WindowEdge::NorthWest: return GDK_WINDOW_EDGE_NORTH_WEST;
    case WindowEdge::SouthEast: return GDK_WINDOW_EDGE_SOUTH_EAST;
    case WindowEdge::SouthWest: return GDK_WINDOW_EDGE_SOUTH_WEST;
  }
  // Reached only by a value outside the enumeration; it matches the default edge of PointerResize.
  return GDK_WINDOW_EDGE_SOUTH_EAST;
}

// The rectangle the pointer's travel gives the edge being dragged.
void apply_resize(GtkWindow* window, const PointerResize& r, int px, int py) {
  const int dx = px - r.start_px, dy = py - r.start_py;
  int x = r.x, y = r.y, w = r.width, h = r.height;
  // A corner counts as two sides, so dragging it changes both width and height below.
  const bool north = r.edge == WindowEdge::North || r.edge == WindowEdge::NorthEast || r.edge == WindowEdge::NorthWest;
  const bool south = r.edge == WindowEdge::South || r.edge == WindowEdge::SouthEast || r.edge == WindowEdge::SouthWest;
  const bool east = r.edge == WindowEdge::East || r.edge == WindowEdge::NorthEast || r.edge == WindowEdge::SouthEast;
  const bool west = r.edge == WindowEdge::West || r.edge == WindowEdge::NorthWest || r.edge == WindowEdge::SouthWest;
  if (east) w = std::max(r.min_width, r.width + dx);
  if (south) h = std::max(r.min_height, r.height + dy);
  // The right edge stays put, so x follows from the clamped width and not from dx. With x 100,
  // width 400, minimum 200 and dx 250, the width is 200 and x is 300: the right edge is still at
  // 500, and the window stops instead of being pushed along.
  if (west) {
    w = std::max(r.min_width, r.width - dx);
    x = r.x + r.width - w;
  }
  if (north) {
    h = std::max(r.min_height, r.height - dy);
    y = r.y + r.height - h;
  }
  gtk_window_move(window, x, y);
  gtk_window_resize(window, w, h);
}

// Same life cycle as pointer_move_step: it owns r, polls button 1 and frees r before calling done.
gboolean pointer_resize_step(gpointer data) {
  auto* r = static_cast<PointerResize*>(data);
  GtkWindow* window = find_window(r->label);
  GdkScreen* screen = nullptr;
  int px = 0, py = 0;
  gdk_device_get_position(r->pointer, &screen, &px, &py);
  GdkModifierType mask{};
  GdkWindow* root = screen ? gdk_screen_get_root_window(screen) : nullptr;
  if (root) gdk_window_get_device_position(root, r->pointer, nullptr, nullptr, &mask);
  const bool held = (mask & GDK_BUTTON1_MASK) != 0;
  if (window && held && !r->by_window_manager) apply_resize(window, *r, px, py);
  if (window && held) return G_SOURCE_CONTINUE;
  auto done = std::move(r->done);
  delete r;
  done();
  return G_SOURCE_REMOVE;
}

}  // namespace

Status follow_pointer_resize(std::string_view label, WindowEdge edge, int min_width, int min_height,
                             std::function<void()> done) {
  VX_FIND_WINDOW(window, label);
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return make_error("WINDOW_CHROME", "no pointer to resize the window with");
  // The minimum arrives in device pixels while GTK positions and sizes are logical: 600 at scale 2
  // becomes 300. The floor of 1 below keeps the size positive, as gtk_window_resize requires.
  const int scale = std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(window)));
  auto* r = new PointerResize{};
  r->label = std::string(label);
  r->pointer = pointer;
  r->edge = edge;
  r->min_width = std::max(1, min_width / scale);
  r->min_height = std::max(1, min_height / scale);
  r->done = or_nothing(std::move(done));
  gdk_device_get_position(pointer, nullptr, &r->start_px, &r->start_py);
  gtk_window_get_position(window, &r->x, &r->y);
  gtk_window_get_size(window, &r->width, &r->height);
  GdkScreen* screen = gtk_widget_get_screen(GTK_WIDGET(window));
  if (GDK_IS_X11_SCREEN(screen) &&
      gdk_x11_screen_supports_net_wm_hint(screen, gdk_atom_intern_static_string("_NET_WM_MOVERESIZE"))) {
    r->by_window_manager = true;
    gtk_window_begin_resize_drag(window, gdk_edge(edge), 1, r->start_px, r->start_py, GDK_CURRENT_TIME);
  }
  g_timeout_add(kPointerMoveIntervalMs, pointer_resize_step, r);
  return {};
}

}  // namespace vexlo::platform
