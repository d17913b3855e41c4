// Default application and file manager through GIO, file drags through GTK.
#include <gio/gio.h>
#include <gtk/gtk.h>

#include <memory>
#include <string>

#include "labelled_window.h"
#include "vexlo/core/callback.h"
#include "vexlo/platform/desktop_files.h"
#include "vexlo/platform/main_loop.h"

namespace vexlo::platform {
namespace {

// The longest the blocking ShowItems call waits for a reply before reveal_in_file_manager() falls
// back to opening the folder.
constexpr int kFileManagerTimeoutMs = 5000;

std::string uri_of(const std::filesystem::path& path) {
  GFile* file = g_file_new_for_path(path.c_str());
  char* uri = g_file_get_uri(file);
  std::string out = uri ? uri : "";
  g_free(uri);
  g_object_unref(file);
  return out;
}

// Takes over `error` and frees it, after its message has been copied; the caller must not touch it
// again. Null is accepted and gives a general text.
Error gerror_text(GError* error, std::string_view code) {
  Error e = make_error(std::string(code), error ? error->message : "unknown failure");
  if (error) g_error_free(error);
  return e;
}

// One drag in flight: the URI it offers and who hears its end.
struct DragSource {
  std::string uri;
  std::function<void(Status)> done;
  // GTK's handler ids; 0 stands for "not connected" and is skipped in finish().
  gulong handlers[3] = {0, 0, 0};
  GtkWidget* widget = nullptr;
  bool finished = false;
};

// A failed drag can raise "drag-failed" as well as "drag-end", so the first one through settles it
// and the flag turns a repeat into nothing. The handlers go before the reference to the widget,
// which may be the last one.
void finish(DragSource* drag) {
  if (drag->finished) return;
  drag->finished = true;
  // Moved out first, because the shared_ptr below takes `drag` over; from the post on, `drag` is
  // not touched. `done` runs last, with the drag already detached from the widget.
  auto done = std::move(drag->done);
  for (gulong h : drag->handlers)
    if (h) g_signal_handler_disconnect(drag->widget, h);
  g_object_unref(drag->widget);
  // The signal that ends the drag is still on the stack: free after it.
  desktop_main_loop().post([held = std::shared_ptr<DragSource>(drag)] {});
  done(Status{});
}

// GTK asks for the data when a target wants it, which is why the URI lives in DragSource until the
// end. The list is null-terminated, and GTK copies the strings, so the const_cast leads to no
// write.
void on_data_get(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer user) {
  auto* drag = static_cast<DragSource*>(user);
  gchar* uris[] = {const_cast<gchar*>(drag->uri.c_str()), nullptr};
  gtk_selection_data_set_uris(data, uris);
}

void on_drag_end(GtkWidget*, GdkDragContext*, gpointer user) { finish(static_cast<DragSource*>(user)); }

gboolean on_drag_failed(GtkWidget*, GdkDragContext*, GtkDragResult, gpointer user) {
  finish(static_cast<DragSource*>(user));
  return TRUE;  // no "drag failed" animation
}

}  // namespace

Status open_with_default_app(const std::filesystem::path& path) {
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(uri_of(path).c_str(), nullptr, &error)) {
    // Read from the error before gerror_text() frees it. A missing application gets its own code,
    // so that callers can tell it from a launch that failed.
    const bool no_application = error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED);
    return gerror_text(error, no_application ? kOpenNoApplication : "OPEN_FAILED");
  }
  return {};
}

// Blocks the caller while it asks the session bus. No bus, no file manager, a refused call and a
// timeout all lead to the same fallback.
Status reveal_in_file_manager(const std::filesystem::path& path) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus) {
    GVariantBuilder items;
    g_variant_builder_init(&items, G_VARIANT_TYPE("as"));
    g_variant_builder_add(&items, "s", uri_of(path).c_str());
    // The tuple takes the builder's contents and the call takes the floating tuple, so neither is
    // released here.
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
        "ShowItems", g_variant_new("(ass)", &items, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, kFileManagerTimeoutMs,
        nullptr, &error);
    g_object_unref(bus);
    if (reply) {
      g_variant_unref(reply);
      return {};
    }
  }
  // No file manager on the bus: its folder at least.
  if (error) g_error_free(error);
  // For "/home/a/clip.mp4" this opens "/home/a". The caller gets this call's result; the bus error
  // is dropped.
  return open_with_default_app(path.parent_path());
}

Status drag_file_out(std::string_view label, const std::filesystem::path& path, std::function<void(Status)> done) {
  GtkWidget* widget = GTK_WIDGET(linux_impl::find_labelled_window(label));
  if (!widget) return make_error("WINDOW_NOT_FOUND", "no window labelled " + std::string(label));
  GdkDisplay* display = gtk_widget_get_display(widget);
  GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return make_error("DRAG_FAILED", "no pointer to drag with");
  // The drag has to name the button that is held, so it is read from the pointer's state now. Left
  // wins over middle and middle over right. Without a native window the mask stays 0 and the drag
  // is refused below.
  GdkModifierType mask{};
  int x = 0, y = 0;
  GdkWindow* native = gtk_widget_get_window(widget);
  if (native) gdk_window_get_device_position(native, pointer, &x, &y, &mask);
  int button = 0;
  if (mask & GDK_BUTTON1_MASK) button = 1;
  else if (mask & GDK_BUTTON2_MASK) button = 2;
  else if (mask & GDK_BUTTON3_MASK) button = 3;
  if (button == 0) return make_error("DRAG_FAILED", "no pointer button is held");

  // On the heap because the drag outlives this call; finish() releases both it and the widget
  // reference taken next, which keeps the widget valid for disconnecting the handlers.
  auto* drag = new DragSource{uri_of(path), or_nothing(std::move(done)), {}, widget};
  g_object_ref(widget);
  GtkTargetList* targets = gtk_target_list_new(nullptr, 0);
  gtk_target_list_add_uri_targets(targets, 0);
  drag->handlers[0] = g_signal_connect(widget, "drag-data-get", G_CALLBACK(on_data_get), drag);
  drag->handlers[1] = g_signal_connect(widget, "drag-end", G_CALLBACK(on_drag_end), drag);
  drag->handlers[2] = g_signal_connect(widget, "drag-failed", G_CALLBACK(on_drag_failed), drag);
  GdkDragContext* context =
      gtk_drag_begin_with_coordinates(widget, targets, GDK_ACTION_COPY, button, nullptr, x, y);
  gtk_target_list_unref(targets);
  // No drag means no end signal, so everything is undone here. `done` is dropped uncalled: the
  // returned error is the answer.
  if (!context) {
    for (gulong h : drag->handlers) g_signal_handler_disconnect(widget, h);
    g_object_unref(widget);
    delete drag;
    return make_error("DRAG_FAILED", "the drag could not be started");
  }
  return {};
}

}  // namespace vexlo::platform
