// Window chrome on GTK and X11. The web view host names each of its
// toplevel windows with the object data "vexlo-label" and puts the web view
// directly inside; windows are found by that label among the toplevels.
#include <gdk/gdkx.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
// Only for the load events' names: the web view type is looked up by name,
// since WebKit is opened late (with the web view host) and may be absent.
#include <webkit2/webkit2.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>
// Xlib's macro would rename our result type.
#undef Status

#include <algorithm>
#include <cmath>
#include <csignal>
#include <memory>
#include <optional>
#include <vector>

#include "vexlo/platform/window_chrome.h"
#include "window_chrome_gtk.h"

namespace vexlo::platform {
namespace {

using linux_impl::kLabelKey;
constexpr const char* kHooksKey = "vexlo-chrome-hooks";

struct Hooks {
  std::string label;
  std::shared_ptr<WindowHooks> hooks;
  // The last outer position seen, to tell a move from a resize.
  std::optional<std::pair<int, int>> at;
};

using linux_impl::find_window;

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* h = static_cast<Hooks*>(data);
  return h->hooks->on_close_requested(h->label) ? TRUE : FALSE;
}

// A web view of the host's (WebKit registers the type when the host's module
// opens; before that there is none to find).
bool is_web_view(GtkWidget* widget) {
  const GType view = g_type_from_name("WebKitWebView");
  return view != 0 && widget != nullptr && G_TYPE_CHECK_INSTANCE_TYPE(widget, view);
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* h = static_cast<Hooks*>(data);
  if (event == WEBKIT_LOAD_STARTED) h->hooks->on_page_load(h->label, true);
  else if (event == WEBKIT_LOAD_FINISHED) h->hooks->on_page_load(h->label, false);
}

gboolean on_focus_in(GtkWidget*, GdkEventFocus*, gpointer data) {
  auto* h = static_cast<Hooks*>(data);
  h->hooks->on_focus_changed(h->label, true);
  return FALSE;
}

gboolean on_focus_out(GtkWidget*, GdkEventFocus*, gpointer data) {
  auto* h = static_cast<Hooks*>(data);
  h->hooks->on_focus_changed(h->label, false);
  return FALSE;
}

// A window uncovered, wholly or in part, as the window over it closes or
// moves is drawn whole: a picture its page drew while it was covered
// reaches the screen otherwise only where the other window stood, and the
// rest keeps the older one until something else moves on the page.
gboolean on_visibility(GtkWidget* window, GdkEventVisibility* event, gpointer) {
  if (event->state == GDK_VISIBILITY_FULLY_OBSCURED) return FALSE;
  if (GtkWidget* child = gtk_bin_get_child(GTK_BIN(window))) gtk_widget_queue_draw(child);
  return FALSE;
}

gboolean on_configure(GtkWidget*, GdkEventConfigure* event, gpointer data) {
  auto* h = static_cast<Hooks*>(data);
  const std::pair<int, int> at{event->x, event->y};
  const bool moved = h->at && *h->at != at;
  h->at = at;
  if (moved) h->hooks->on_moved(h->label);
  return FALSE;
}

void free_hooks(gpointer data) { delete static_cast<Hooks*>(data); }

MonitorInfo describe_monitor(GdkMonitor* m, GdkMonitor* primary) {
  GdkRectangle geometry, work;
  gdk_monitor_get_geometry(m, &geometry);
  gdk_monitor_get_workarea(m, &work);
  const int scale = std::max(1, gdk_monitor_get_scale_factor(m));
  MonitorInfo info;
  info.x = geometry.x * scale;
  info.y = geometry.y * scale;
  info.width = geometry.width * scale;
  info.height = geometry.height * scale;
  info.work_x = work.x * scale;
  info.work_y = work.y * scale;
  info.work_width = work.width * scale;
  info.work_height = work.height * scale;
  info.scale = scale;
  info.primary = m == primary;
  return info;
}

// A window whose page is built on its first showing gets its web view later.
void on_child_added(GtkContainer*, GtkWidget* child, gpointer data) {
  if (is_web_view(child)) g_signal_connect(child, "load-changed", G_CALLBACK(&on_load_changed), data);
}

}  // namespace

Status install_window_hooks(std::string_view label, std::shared_ptr<WindowHooks> hooks) {
  VX_FIND_WINDOW(window, label);
  auto* h = new Hooks{std::string(label), std::move(hooks), std::nullopt};
  // Owned by the window: freed with it.
  g_object_set_data_full(G_OBJECT(window), kHooksKey, h, &free_hooks);
  g_signal_connect(window, "delete-event", G_CALLBACK(&on_delete), h);
  g_signal_connect(window, "focus-in-event", G_CALLBACK(&on_focus_in), h);
  g_signal_connect(window, "focus-out-event", G_CALLBACK(&on_focus_out), h);
  g_signal_connect(window, "configure-event", G_CALLBACK(&on_configure), h);
  gtk_widget_add_events(GTK_WIDGET(window), GDK_VISIBILITY_NOTIFY_MASK);
  g_signal_connect(window, "visibility-notify-event", G_CALLBACK(&on_visibility), nullptr);
  GtkWidget* child = gtk_bin_get_child(GTK_BIN(window));
  if (is_web_view(child)) g_signal_connect(child, "load-changed", G_CALLBACK(&on_load_changed), h);
  else g_signal_connect(window, "add", G_CALLBACK(&on_child_added), h);

  // The window system learns the label as the window's class, so tools
  // (and tests) can tell the program's windows apart while they are hidden.
  gtk_widget_realize(GTK_WIDGET(window));
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
  if (gdk_window && GDK_IS_X11_WINDOW(gdk_window)) {
    std::string name(label);
    std::string klass = "Vexlo";
    XClassHint hint{name.data(), klass.data()};
    XSetClassHint(GDK_WINDOW_XDISPLAY(gdk_window), GDK_WINDOW_XID(gdk_window), &hint);
  }
  return {};
}

bool window_exists(std::string_view label) { return find_window(label) != nullptr; }

Result<std::optional<std::uint64_t>> window_native_handle(std::string_view label) {
  GtkWindow* window = find_window(label);
  if (!window) return std::optional<std::uint64_t>();
  gtk_widget_realize(GTK_WIDGET(window));
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
  if (!gdk_window || !GDK_IS_X11_WINDOW(gdk_window))
    return make_error("WINDOW_HANDLE", "the window " + std::string(label) + " has no X11 window");
  return std::optional<std::uint64_t>(GDK_WINDOW_XID(gdk_window));
}

bool window_visible(std::string_view label) {
  GtkWindow* w = find_window(label);
  return w && gtk_widget_get_visible(GTK_WIDGET(w));
}

Status set_window_title(std::string_view label, std::string_view title) {
  VX_FIND_WINDOW(window, label);
  gtk_window_set_title(window, std::string(title).c_str());
  return {};
}

Status set_keep_above(std::string_view label, bool above) {
  VX_FIND_WINDOW(window, label);
  gtk_window_set_keep_above(window, above);
  return {};
}

Status set_accept_focus(std::string_view label, bool accept) {
  VX_FIND_WINDOW(window, label);
  gtk_window_set_accept_focus(window, accept);
  return {};
}

Status set_skip_taskbar(std::string_view label, bool skip) {
  VX_FIND_WINDOW(window, label);
  gtk_window_set_skip_taskbar_hint(window, skip);
  gtk_window_set_skip_pager_hint(window, skip);
  return {};
}

Status show_window_no_activate(std::string_view label, bool keep_above) {
  VX_FIND_WINDOW(window, label);
  // Focus-on-map off for this showing only; the window's own focus rule
  // (accept-focus) stays as its builder set it.
  gtk_window_set_focus_on_map(window, FALSE);
  gtk_window_set_keep_above(window, keep_above);
  gtk_widget_show(GTK_WIDGET(window));
  gtk_window_set_focus_on_map(window, TRUE);
  return {};
}

Status present_window(std::string_view label) {
  VX_FIND_WINDOW(window, label);
  gtk_widget_show(GTK_WIDGET(window));
  gtk_window_deiconify(window);
  gtk_window_present(window);
  return {};
}

Status hide_window(std::string_view label) {
  VX_FIND_WINDOW(window, label);
  gtk_widget_hide(GTK_WIDGET(window));
  return {};
}

Status set_click_through(std::string_view label, bool pass_through) {
  VX_FIND_WINDOW(window, label);
  gtk_widget_realize(GTK_WIDGET(window));
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
  if (!gdk_window) return make_error("WINDOW_CHROME", "the window has no native window");
  if (pass_through) {
    cairo_region_t* empty = cairo_region_create();
    gdk_window_input_shape_combine_region(gdk_window, empty, 0, 0);
    cairo_region_destroy(empty);
  } else {
    gdk_window_input_shape_combine_region(gdk_window, nullptr, 0, 0);
  }
  return {};
}

namespace {
// GDK shapes are in logical pixels; the rectangles come in physical ones.
cairo_region_t* shape_region(const std::vector<WindowShapeRect>& rects, int scale) {
  cairo_region_t* region = cairo_region_create();
  for (const WindowShapeRect& r : rects) {
    if (r.width <= 0 || r.height <= 0) continue;
    const int x0 = r.x / scale, y0 = r.y / scale;
    const int x1 = (r.x + r.width + scale - 1) / scale, y1 = (r.y + r.height + scale - 1) / scale;
    cairo_rectangle_int_t c{x0, y0, std::max(1, x1 - x0), std::max(1, y1 - y0)};
    cairo_region_union_rectangle(region, &c);
  }
  return region;
}
}  // namespace

Status set_window_shape(std::string_view label, const std::optional<std::vector<WindowShapeRect>>& painted,
                        const std::optional<std::vector<WindowShapeRect>>& input) {
  VX_FIND_WINDOW(window, label);
  gtk_widget_realize(GTK_WIDGET(window));
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
  if (!gdk_window) return make_error("WINDOW_CHROME", "the window has no native window");
  const int scale = std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(window)));
  cairo_region_t* p = painted ? shape_region(*painted, scale) : nullptr;
  gdk_window_shape_combine_region(gdk_window, p, 0, 0);
  if (p) cairo_region_destroy(p);
  cairo_region_t* i = input ? shape_region(*input, scale) : nullptr;
  gdk_window_input_shape_combine_region(gdk_window, i, 0, 0);
  if (i) cairo_region_destroy(i);
  return {};
}

namespace {
constexpr const char* kRadiusKey = "vexlo-corner-radius";

// The rounded rectangle `width` x `height` (logical pixels) as one run of
// pixels a row, each row's run as wide as the corner's circle leaves it.
cairo_region_t* rounded_region(int width, int height, double radius) {
  cairo_region_t* region = cairo_region_create();
  const double r = std::min({radius, width / 2.0, height / 2.0});
  for (int y = 0; y < height; ++y) {
    // The row's middle, measured from the nearer of the top and bottom edges.
    const double from_edge = std::min(y + 0.5, height - y - 0.5);
    double inset = 0;
    if (from_edge < r) {
      const double dy = r - from_edge;
      inset = r - std::sqrt(std::max(0.0, r * r - dy * dy));
    }
    const int left = static_cast<int>(std::lround(inset));
    const cairo_rectangle_int_t row{left, y, std::max(0, width - 2 * left), 1};
    if (row.width > 0) cairo_region_union_rectangle(region, &row);
  }
  return region;
}

// `width` and `height` the window's new size when it is being resized.
void cut_to_corners(GtkWidget* widget, std::optional<std::pair<int, int>> size = std::nullopt) {
  GdkWindow* gdk_window = gtk_widget_get_window(widget);
  if (!gdk_window) return;
  const auto* radius = static_cast<const double*>(g_object_get_data(G_OBJECT(widget), kRadiusKey));
  GdkScreen* screen = gtk_widget_get_screen(widget);
  if (!radius || *radius <= 0 || (screen && gdk_screen_is_composited(screen))) {
    gdk_window_shape_combine_region(gdk_window, nullptr, 0, 0);
    return;
  }
  const auto [width, height] = size.value_or(std::pair{gdk_window_get_width(gdk_window), gdk_window_get_height(gdk_window)});
  cairo_region_t* region = rounded_region(width, height, *radius);
  gdk_window_shape_combine_region(gdk_window, region, 0, 0);
  cairo_region_destroy(region);
}

void on_sized_for_corners(GtkWidget* widget, GdkRectangle* allocation, gpointer) {
  cut_to_corners(widget, std::pair{allocation->width, allocation->height});
}
void on_compositing_changed(GdkScreen*, gpointer widget) { cut_to_corners(GTK_WIDGET(widget)); }
}  // namespace

Status set_window_corner_radius(std::string_view label, double radius) {
  VX_FIND_WINDOW(window, label);
  GtkWidget* widget = GTK_WIDGET(window);
  gtk_widget_realize(widget);
  if (!g_object_get_data(G_OBJECT(widget), kRadiusKey)) {
    g_signal_connect(widget, "size-allocate", G_CALLBACK(&on_sized_for_corners), nullptr);
    // A compositing manager that starts or stops later changes what is needed.
    if (GdkScreen* screen = gtk_widget_get_screen(widget))
      g_signal_connect_object(screen, "composited-changed", G_CALLBACK(&on_compositing_changed), widget,
                              static_cast<GConnectFlags>(0));
  }
  g_object_set_data_full(G_OBJECT(widget), kRadiusKey, new double(std::max(0.0, radius)),
                         +[](gpointer p) { delete static_cast<double*>(p); });
  cut_to_corners(widget);
  return {};
}

Status set_window_opacity(std::string_view label, std::uint8_t alpha) {
  VX_FIND_WINDOW(window, label);
  gtk_widget_set_opacity(GTK_WIDGET(window), alpha / 255.0);
  return {};
}

bool window_system_composited() {
  GdkScreen* screen = gdk_screen_get_default();
  return screen && gdk_screen_is_composited(screen);
}

bool window_has_focus(std::string_view label) {
  GtkWindow* w = find_window(label);
  return w && gtk_window_is_active(w);
}

Status move_resize_window(std::string_view label, int x, int y, int width, int height) {
  VX_FIND_WINDOW(window, label);
  // GTK sizes are logical; the window system's are physical.
  int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window));
  if (scale < 1) scale = 1;
  gtk_window_move(window, x / scale, y / scale);
  if (width > 0 && height > 0) gtk_window_resize(window, std::max(1, width / scale), std::max(1, height / scale));
  return {};
}

namespace {

// The X server's own monitors (RandR 1.5), where they are more than the
// toolkit reports: a monitor made with `xrandr --setmonitor … none` (one
// wide screen split in parts) has no output of its own, and GTK leaves it
// out, while screen capture records it. Each keeps the work area of the
// toolkit's monitor that holds its centre, cut to its own bounds.
std::vector<MonitorInfo> server_monitors(GdkDisplay* display, const std::vector<MonitorInfo>& toolkit) {
  std::vector<MonitorInfo> out;
  if (!GDK_IS_X11_DISPLAY(display)) return out;
  Display* x = gdk_x11_display_get_xdisplay(display);
  int major = 0, minor = 0;
  if (!XRRQueryVersion(x, &major, &minor) || (major == 1 && minor < 5)) return out;
  int n = 0;
  XRRMonitorInfo* monitors = XRRGetMonitors(x, DefaultRootWindow(x), True, &n);
  if (!monitors) return out;
  const double scale = toolkit.empty() ? 1.0 : toolkit.front().scale;
  for (int i = 0; i < n; ++i) {
    const XRRMonitorInfo& m = monitors[i];
    MonitorInfo info;
    info.x = m.x;
    info.y = m.y;
    info.width = m.width;
    info.height = m.height;
    info.scale = scale;
    info.primary = m.primary != 0;
    info.work_x = m.x, info.work_y = m.y, info.work_width = m.width, info.work_height = m.height;
    const int cx = m.x + m.width / 2, cy = m.y + m.height / 2;
    for (const MonitorInfo& t : toolkit) {
      if (cx < t.x || cy < t.y || cx >= t.x + t.width || cy >= t.y + t.height) continue;
      const int left = std::max(info.x, t.work_x), top = std::max(info.y, t.work_y);
      const int right = std::min(info.x + info.width, t.work_x + t.work_width);
      const int bottom = std::min(info.y + info.height, t.work_y + t.work_height);
      if (right > left && bottom > top)
        info.work_x = left, info.work_y = top, info.work_width = right - left, info.work_height = bottom - top;
      break;
    }
    out.push_back(info);
  }
  XRRFreeMonitors(monitors);
  return out;
}

}  // namespace

std::vector<MonitorInfo> list_monitors() {
  std::vector<MonitorInfo> out;
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return out;
  const int n = gdk_display_get_n_monitors(display);
  GdkMonitor* primary = gdk_display_get_primary_monitor(display);
  for (int i = 0; i < n; ++i) {
    GdkMonitor* m = gdk_display_get_monitor(display, i);
    if (m) out.push_back(describe_monitor(m, primary));
  }
  if (auto server = server_monitors(display, out); server.size() > out.size()) return server;
  return out;
}

void on_session_end_request(std::function<void()> on_end) {
  auto shared = std::make_shared<std::function<void()>>(std::move(on_end));
  for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
    g_unix_signal_add_full(
        G_PRIORITY_HIGH, signal_number,
        +[](gpointer data) -> gboolean {
          (*static_cast<std::shared_ptr<std::function<void()>>*>(data)->get())();
          return G_SOURCE_CONTINUE;
        },
        new std::shared_ptr<std::function<void()>>(shared),
        +[](gpointer data) { delete static_cast<std::shared_ptr<std::function<void()>>*>(data); });
  }
}

Result<std::pair<int, int>> window_position(std::string_view label) {
  VX_FIND_WINDOW(window, label);
  int x = 0, y = 0;
  GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window));
  if (native) gdk_window_get_root_origin(native, &x, &y);
  else gtk_window_get_position(window, &x, &y);
  const int scale = std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(window)));
  return std::pair<int, int>{x * scale, y * scale};
}

Result<double> window_scale(std::string_view label) {
  VX_FIND_WINDOW(window, label);
  return static_cast<double>(std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(window))));
}

Result<std::pair<int, int>> window_size(std::string_view label) {
  VX_FIND_WINDOW(window, label);
  int w = 0, h = 0;
  gtk_window_get_size(window, &w, &h);
  const int scale = std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(window)));
  return std::pair<int, int>{w * scale, h * scale};
}

bool window_minimized(std::string_view label) {
  GtkWindow* window = find_window(label);
  GdkWindow* native = window ? gtk_widget_get_window(GTK_WIDGET(window)) : nullptr;
  return native && (gdk_window_get_state(native) & GDK_WINDOW_STATE_ICONIFIED) != 0;
}

namespace {

// The desktop's work area from the root window (_NET_WORKAREA of the
// current desktop), physical pixels; none when no one has set it.
std::optional<ScreenRect> desktop_work_area(GdkWindow* any) {
  Display* d = GDK_WINDOW_XDISPLAY(any);
  ::Window root = DefaultRootWindow(d);
  auto cardinals = [&](const char* name) {
    std::vector<long> out;
    Atom atom = XInternAtom(d, name, True);
    if (atom == 0) return out;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, root, atom, 0, 1024, False, XA_CARDINAL, &type, &format, &count, &after, &data) ==
            Success &&
        data && format == 32) {
      const long* values = reinterpret_cast<const long*>(data);
      out.assign(values, values + count);
    }
    if (data) XFree(data);
    return out;
  };
  const std::vector<long> areas = cardinals("_NET_WORKAREA");
  if (areas.size() < 4) return std::nullopt;
  std::size_t desktop = 0;
  if (auto current = cardinals("_NET_CURRENT_DESKTOP"); !current.empty() && current[0] >= 0 &&
                                                         static_cast<std::size_t>(current[0]) * 4 + 4 <= areas.size())
    desktop = static_cast<std::size_t>(current[0]);
  const long* a = &areas[desktop * 4];
  return ScreenRect{static_cast<int>(a[0]), static_cast<int>(a[1]), static_cast<int>(a[0] + a[2]),
                    static_cast<int>(a[1] + a[3])};
}

}  // namespace

namespace {

Result<GdkMonitor*> monitor_at_window(GtkWindow* window) {
  gtk_widget_realize(GTK_WIDGET(window));
  GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window));
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  if (!native || !display) return make_error(kNoMonitor, "no monitor for the window");
  GdkMonitor* monitor = gdk_display_get_monitor_at_window(display, native);
  if (!monitor) return make_error(kNoMonitor, "no monitor for the window");
  return monitor;
}

}  // namespace

Result<MonitorInfo> window_monitor(std::string_view label) {
  VX_FIND_WINDOW(window, label);
  VX_ASSIGN_OR_RETURN(GdkMonitor * monitor, monitor_at_window(window));
  return describe_monitor(monitor, gdk_display_get_primary_monitor(gtk_widget_get_display(GTK_WIDGET(window))));
}

Result<ScreenRect> window_monitor_work_area(std::string_view label) {
  VX_FIND_WINDOW(window, label);
  VX_ASSIGN_OR_RETURN(GdkMonitor * monitor, monitor_at_window(window));
  GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window));
  GdkRectangle g;
  gdk_monitor_get_geometry(monitor, &g);
  const int scale = std::max(1, gdk_monitor_get_scale_factor(monitor));
  ScreenRect m{g.x * scale, g.y * scale, (g.x + g.width) * scale, (g.y + g.height) * scale};
  if (!GDK_IS_X11_WINDOW(native)) return m;
  auto work = desktop_work_area(native);
  if (!work) return m;
  ScreenRect r{std::max(m.left, work->left), std::max(m.top, work->top), std::min(m.right, work->right),
               std::min(m.bottom, work->bottom)};
  if (r.right <= r.left || r.bottom <= r.top) return m;
  return r;
}

}  // namespace vexlo::platform
