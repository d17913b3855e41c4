// The confirmation plate as a GTK popup: override-redirect, so the window
// manager neither decorates it nor hands it the focus, and the user's typing
// stays where it was.
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <X11/Xutil.h>
// Xlib's macro would take the program's own Status type.
#undef Status

#include <string>

#include "confirmation_window.h"

namespace vexlo::platform::linux_impl {
namespace {

// Shows one small popup at a time and removes it after a timeout or a click.
// `show_confirmation_window` withdraws the previous plate, then builds, places, names and shows
// the new one and starts its timer. The window and timer are kept in one static record without a
// lock, so everything here belongs on the main loop. Timeout, click and replacement all end in
// `withdraw_confirmation_window`, which clears the record before destroying the window.
constexpr guint kShownMs = 4000;
constexpr int kMargin = 16;
constexpr int kMaxWidthChars = 48;

// The pages' dark surface, text and border colours with their medium radius;
// the corners are rounded only where a compositor draws the window's alpha.
constexpr const char* kStyle = R"(
  window.vexlo-confirmation { background-color: #20232b; }
  window.vexlo-confirmation.rounded { background-color: transparent; }
  .vexlo-plate { background-color: #20232b; color: #eef0f4; border: 1px solid #323743;
                 padding: 12px 16px; font-family: Inter, Cantarell, "Noto Sans", "DejaVu Sans", sans-serif; }
  .rounded .vexlo-plate { border-radius: 10px; }
  .vexlo-title { font-size: 13px; font-weight: 600; }
  .vexlo-body { font-size: 12px; }
)";

// A null window and a timer of 0 mean that nothing is shown.
struct Shown {
  GtkWidget* window = nullptr;
  guint timer = 0;
};

// Main thread only.
Shown& shown() {
  static Shown s;
  return s;
}

void style(GtkWidget* widget, GtkCssProvider* css, const char* klass) {
  GtkStyleContext* context = gtk_widget_get_style_context(widget);
  // Per widget, not for the screen: the program's other windows keep their look.
  gtk_style_context_add_provider(context, GTK_STYLE_PROVIDER(css), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  gtk_style_context_add_class(context, klass);
}

// The text is taken literally, not as markup, so characters such as `<` or `&` in a file name are
// harmless.
GtkWidget* text_label(const std::string& text, GtkCssProvider* css, const char* klass) {
  GtkWidget* label = gtk_label_new(text.c_str());
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
  // Breaks between words where possible and inside a word otherwise, so a long path cannot stretch
  // the plate past its width limit.
  gtk_label_set_line_wrap_mode(GTK_LABEL(label), PANGO_WRAP_WORD_CHAR);
  gtk_label_set_max_width_chars(GTK_LABEL(label), kMaxWidthChars);
  style(label, css, klass);
  return label;
}

gboolean on_click(GtkWidget*, GdkEventButton*, gpointer) {
  withdraw_confirmation_window();
  // Stops further handling of the click, since the window it was aimed at has just been destroyed.
  return TRUE;
}

gboolean on_time_up(gpointer) {
  // Returning `G_SOURCE_REMOVE` already removes this source. Clearing the number first keeps the
  // withdrawal from removing it a second time.
  shown().timer = 0;
  withdraw_confirmation_window();
  return G_SOURCE_REMOVE;
}

// Covers a window destroyed by something other than a withdrawal: the timer is cancelled so that
// it does not fire later. During a withdrawal the record is already empty, so the comparison fails
// and nothing is done twice.
void on_destroyed(GtkWidget* widget, gpointer) {
  Shown& s = shown();
  if (s.window != widget) return;
  s.window = nullptr;
  if (s.timer) g_source_remove(s.timer);
  s.timer = 0;
}

GtkWidget* build(const std::string& title, const std::string& body) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_POPUP);
  // Title "Saved" and body "clip.webm" give "Saved: clip.webm"; without a title the body stands
  // alone.
  gtk_window_set_title(GTK_WINDOW(window), title.empty() ? body.c_str() : (title + ": " + body).c_str());
  gtk_window_set_type_hint(GTK_WINDOW(window), GDK_WINDOW_TYPE_HINT_NOTIFICATION);
  gtk_window_set_accept_focus(GTK_WINDOW(window), FALSE);
  gtk_window_set_focus_on_map(GTK_WINDOW(window), FALSE);
  gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css, kStyle, -1, nullptr);
  style(window, css, "vexlo-confirmation");
  GdkScreen* screen = gtk_widget_get_screen(window);
  // Transparency needs both a visual with alpha and a running compositor; otherwise the corners
  // would show as black. The visual has to be set before the window is realized.
  if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen); rgba && gdk_screen_is_composited(screen)) {
    gtk_widget_set_visual(window, rgba);
    gtk_style_context_add_class(gtk_widget_get_style_context(window), "rounded");
  }
  GtkWidget* plate = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
  style(plate, css, "vexlo-plate");
  if (!title.empty()) gtk_container_add(GTK_CONTAINER(plate), text_label(title, css, "vexlo-title"));
  if (!body.empty()) gtk_container_add(GTK_CONTAINER(plate), text_label(body, css, "vexlo-body"));
  gtk_container_add(GTK_CONTAINER(window), plate);
  // The widgets' style contexts hold their own references to the provider, so it lives as long as
  // they do.
  g_object_unref(css);
  gtk_widget_add_events(window, GDK_BUTTON_PRESS_MASK);
  g_signal_connect(window, "button-press-event", G_CALLBACK(&on_click), nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(&on_destroyed), nullptr);
  return window;
}

// Tries the monitor at the pointer, then the primary one, then the first. Null only if none of
// these is found; the result is borrowed and must not be freed.
GdkMonitor* monitor_for(GdkDisplay* display) {
  GdkMonitor* monitor = nullptr;
  GdkSeat* seat = gdk_display_get_default_seat(display);
  if (GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr) {
    int x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    monitor = gdk_display_get_monitor_at_point(display, x, y);
  }
  if (!monitor) monitor = gdk_display_get_primary_monitor(display);
  if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
  return monitor;
}

// Uses the work area, which leaves out panels and docks. With an area of 1920×1040 at 0,0 and a
// plate of 300×60 the corner lands at x = 1920 - 300 - 16 = 1604 and y = 1040 - 60 - 16 = 964.
// Without a monitor the position is left to GTK.
void place(GtkWidget* window) {
  GdkMonitor* monitor = monitor_for(gtk_widget_get_display(window));
  if (!monitor) return;
  GdkRectangle area{};
  gdk_monitor_get_workarea(monitor, &area);
  GtkRequisition size{};
  // Hidden widgets count as having no size, so the content is made visible before measuring; the
  // window itself stays hidden.
  gtk_widget_show_all(gtk_bin_get_child(GTK_BIN(window)));
  gtk_widget_get_preferred_size(window, nullptr, &size);
  gtk_window_move(GTK_WINDOW(window), area.x + area.width - size.width - kMargin,
                  area.y + area.height - size.height - kMargin);
}

// The class tells tools, tests and the recorder's window eraser that the
// plate is ours.
void name_for_window_system(GtkWidget* window) {
  // Realizing creates the X window without showing it, so the class is in place before anyone can
  // see the window appear.
  gtk_widget_realize(window);
  GdkWindow* gdk_window = gtk_widget_get_window(window);
  if (!gdk_window || !GDK_IS_X11_WINDOW(gdk_window)) return;
  // `XClassHint` wants writable strings, hence the local copies. Xlib stores them as a window
  // property during the call, so they may go out of scope afterwards.
  std::string name = kConfirmationInstance;
  std::string klass = "Vexlo";
  XClassHint hint{name.data(), klass.data()};
  XSetClassHint(GDK_WINDOW_XDISPLAY(gdk_window), GDK_WINDOW_XID(gdk_window), &hint);
}

}  // namespace

void show_confirmation_window(const std::string& title, const std::string& body) {
  // A process that never opened a display has nowhere to show it.
  if (!gdk_display_get_default()) return;
  // Also cancels the old timer, which would otherwise close the new plate too early.
  withdraw_confirmation_window();
  GtkWidget* window = build(title, body);
  place(window);
  name_for_window_system(window);
  gtk_widget_show_all(window);
  Shown& s = shown();
  s.window = window;
  // The timer number is kept so that a click or a newer confirmation can cancel it.
  s.timer = g_timeout_add(kShownMs, &on_time_up, nullptr);
}

void withdraw_confirmation_window() {
  Shown& s = shown();
  if (s.timer) g_source_remove(s.timer);
  s.timer = 0;
  GtkWidget* window = s.window;
  // Cleared before the destroy call, which runs `on_destroyed` at once. With nothing shown, the
  // whole function has no effect, so it may be called at any time on the main loop.
  s.window = nullptr;
  if (window) gtk_widget_destroy(window);
}

}  // namespace vexlo::platform::linux_impl
