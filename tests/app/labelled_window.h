#pragma once
// The shell's window of a label, found among the toolkit's toplevels by the
// label the shell stores on each.
#include <gtk/gtk.h>

#include <string>

namespace vexlo::app::testing {

inline GtkWindow* labelled(const char* label) {
  GtkWindow* found = nullptr;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* l = toplevels; l && !found; l = l->next) {
    const char* own = static_cast<const char*>(g_object_get_data(G_OBJECT(l->data), "vexlo-label"));
    if (own && std::string(own) == label) found = GTK_WINDOW(l->data);
  }
  g_list_free(toplevels);
  return found;
}

}  // namespace vexlo::app::testing
