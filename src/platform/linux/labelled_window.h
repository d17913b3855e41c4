#pragma once
// The web view host names each of its toplevel windows with the object data
// "vexlo-label"; the Linux capabilities find windows by that label.
#include <gtk/gtk.h>

#include <string_view>

namespace vexlo::platform::linux_impl {

inline constexpr const char* kLabelKey = "vexlo-label";

inline GtkWindow* find_labelled_window(std::string_view label) {
  GtkWindow* found = nullptr;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* l = toplevels; l && !found; l = l->next) {
    const char* own = static_cast<const char*>(g_object_get_data(G_OBJECT(l->data), kLabelKey));
    if (own && label == own) found = GTK_WINDOW(l->data);
  }
  g_list_free(toplevels);
  return found;
}

}  // namespace vexlo::platform::linux_impl
