// File drops on a page that takes them: answered before the web view's own
// handlers, so the page never sees the drag and the drop reaches the host
// as paths.
#include <gtk/gtk.h>

#include "webkit_requests.h"

namespace vexlo::platform {
namespace {

bool carries_files(GdkDragContext* context) {
  const GdkAtom uri_list = gdk_atom_intern_static_string("text/uri-list");
  for (GList* t = gdk_drag_context_list_targets(context); t; t = t->next)
    if (GDK_POINTER_TO_ATOM(t->data) == uri_list) return true;
  return false;
}

// A drag without a URI list gets FALSE and goes on to the web view's own handlers.
gboolean on_drag_motion(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time, gpointer) {
  if (!carries_files(context)) return FALSE;
  gdk_drag_status(context, GDK_ACTION_COPY, time);
  g_signal_stop_emission_by_name(widget, "drag-motion");
  return TRUE;
}

gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer) {
  if (!carries_files(context)) return FALSE;
  // Kept one higher because GINT_TO_POINTER(0) is null, which would read as no drop waiting: a
  // drop at x 0 is stored as 1 and read back as 0.
  g_object_set_data(G_OBJECT(widget), "vexlo-drop-x", GINT_TO_POINTER(x + 1));
  g_object_set_data(G_OBJECT(widget), "vexlo-drop-y", GINT_TO_POINTER(y + 1));
  // This only asks for the paths; they arrive through drag-data-received, which also finishes the
  // drag.
  gtk_drag_get_data(widget, context, gdk_atom_intern_static_string("text/uri-list"), time);
  g_signal_stop_emission_by_name(widget, "drag-drop");
  return TRUE;
}

// A URI that names no local file, such as an http address, converts to null and is skipped, so
// drop.paths may stay empty.
void add_paths(GtkSelectionData* data, FileDrop& drop) {
  gchar** uris = gtk_selection_data_get_uris(data);
  if (!uris) return;
  for (gchar** u = uris; *u; ++u)
    if (gchar* path = g_filename_from_uri(*u, nullptr, nullptr)) {
      drop.paths.emplace_back(path);
      g_free(path);
    }
  g_strfreev(uris);
}

void on_drag_data_received(GtkWidget* widget, GdkDragContext* context, gint, gint, GtkSelectionData* data, guint,
                           guint time, gpointer events) {
  const gpointer x = g_object_get_data(G_OBJECT(widget), "vexlo-drop-x");
  const gpointer y = g_object_get_data(G_OBJECT(widget), "vexlo-drop-y");
  if (!x || !y) return;  // not a drop of ours
  // Cleared so that data the web view asks for itself later is not taken for this drop.
  g_object_set_data(G_OBJECT(widget), "vexlo-drop-x", nullptr);
  g_object_set_data(G_OBJECT(widget), "vexlo-drop-y", nullptr);
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  FileDrop drop;
  drop.x = GPOINTER_TO_INT(x) - 1;
  drop.y = GPOINTER_TO_INT(y) - 1;
  add_paths(data, drop);
  // Success means at least one path was read; the FALSE tells the source not to delete its files.
  gtk_drag_finish(context, !drop.paths.empty(), FALSE, time);
  const char* label = static_cast<const char*>(g_object_get_data(G_OBJECT(widget), "vexlo-label"));
  if (!label || drop.paths.empty()) return;
  drop.window_label = label;
  static_cast<WebviewEvents*>(events)->on_file_drop(std::move(drop));
}

}  // namespace

// The handlers keep events as a bare pointer, so it must outlive their connection to the view. The
// view also needs its vexlo-label data: without it a drop is finished but not reported.
void take_file_drops(WebKitWebView* view, WebviewEvents* events) {
  const gpointer data = events;
  g_signal_connect(view, "drag-motion", G_CALLBACK(&on_drag_motion), data);
  g_signal_connect(view, "drag-drop", G_CALLBACK(&on_drag_drop), data);
  g_signal_connect(view, "drag-data-received", G_CALLBACK(&on_drag_data_received), data);
}

}  // namespace vexlo::platform
