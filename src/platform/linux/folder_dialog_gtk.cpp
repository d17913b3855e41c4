#include <gtk/gtk.h>

#include "vexlo/platform/folder_dialog.h"

namespace vexlo::platform {
namespace {

struct Pending {
  std::function<void(std::optional<std::string>)> done;
};

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* pending = static_cast<Pending*>(data);
  std::optional<std::string> chosen;
  if (response == GTK_RESPONSE_ACCEPT) {
    if (gchar* path = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
      gchar* shown = g_filename_display_name(path);
      chosen = std::string(shown);
      g_free(shown);
      g_free(path);
    }
  }
  auto done = std::move(pending->done);
  delete pending;
  g_object_unref(dialog);
  if (done) done(std::move(chosen));
}

}  // namespace

void choose_folder(const std::string& title, std::function<void(std::optional<std::string>)> done) {
  // Without a display (a headless run) there is nothing to show.
  if (gdk_display_get_default() == nullptr) {
    if (done) done(std::nullopt);
    return;
  }
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(title.c_str(), nullptr, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER,
                                                             nullptr, nullptr);
  if (!dialog) {
    if (done) done(std::nullopt);
    return;
  }
  auto* pending = new Pending{std::move(done)};
  g_signal_connect(dialog, "response", G_CALLBACK(on_response), pending);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

}  // namespace vexlo::platform
