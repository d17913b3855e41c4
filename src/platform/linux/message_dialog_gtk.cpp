/*
 * Shows a warning and blocks until the user dismisses it; without GTK the text goes to standard
 * error instead.
 */
#include <gtk/gtk.h>

#include <iostream>
#include <string>

#include "vexlo/platform/message_dialog.h"
#include "toolkit_start_gtk.h"

namespace vexlo::platform {

void show_warning_message(std::string_view title, std::string_view text) {
  if (!start_gtk()) {
    std::cerr << title << "\n\n" << text << '\n';
    return;
  }
  // A string_view need not end in a null, which GTK's C strings require. Passing the text through
  // "%s" keeps its percent signs literal.
  const std::string body(text);
  GtkWidget* dialog =
      gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_WARNING, GTK_BUTTONS_OK, "%s", body.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), std::string(title).c_str());
  gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
  gtk_window_set_urgency_hint(GTK_WINDOW(dialog), TRUE);
  gtk_window_present(GTK_WINDOW(dialog));
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  // Let the toolkit unmap the box before the caller goes on (or exits).
  while (gtk_events_pending()) gtk_main_iteration();
}

}  // namespace vexlo::platform
