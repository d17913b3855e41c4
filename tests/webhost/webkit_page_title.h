#pragma once
// The title of the page in the test's one web view: where a page test's
// script leaves its report; the view itself, for a report too large for a
// title.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

namespace vexlo::webhost::testing {

inline std::string page_title() {
  std::string title;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* l = toplevels; l; l = l->next) {
    GtkWidget* child = GTK_IS_BIN(l->data) ? gtk_bin_get_child(GTK_BIN(l->data)) : nullptr;
    if (child && WEBKIT_IS_WEB_VIEW(child)) {
      const char* t = webkit_web_view_get_title(WEBKIT_WEB_VIEW(child));
      if (t) title = t;
    }
  }
  g_list_free(toplevels);
  return title;
}

// The web view of the last of the test's windows that holds one; none
// before a window is built.
inline WebKitWebView* page_view() {
  WebKitWebView* view = nullptr;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* l = toplevels; l; l = l->next) {
    GtkWidget* child = GTK_IS_BIN(l->data) ? gtk_bin_get_child(GTK_BIN(l->data)) : nullptr;
    if (child && WEBKIT_IS_WEB_VIEW(child)) view = WEBKIT_WEB_VIEW(child);
  }
  g_list_free(toplevels);
  return view;
}

}  // namespace vexlo::webhost::testing
