#pragma once
// The file chooser the toolkit shows, if one is up.
#include <gtk/gtk.h>

namespace vexlo::platform::testing {

inline GtkWidget* shown_chooser() {
  GtkWidget* found = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* w = windows; w; w = w->next)
    if (GTK_IS_FILE_CHOOSER(w->data) && gtk_widget_get_visible(GTK_WIDGET(w->data))) found = GTK_WIDGET(w->data);
  g_list_free(windows);
  return found;
}

}  // namespace vexlo::platform::testing
