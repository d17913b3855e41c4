#include <gtk/gtk.h>

#include <chrono>
#include <future>
#include <memory>

#include "vexlo/platform/folder_dialog.h"
#include "vexlo/platform/main_loop.h"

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

constexpr auto kOpenDialogLimit = std::chrono::seconds(10);
constexpr auto kLoopCheckInterval = std::chrono::milliseconds(500);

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

void choose_save_file(const std::string& filter_name, const std::string& extension, const std::string& initial_name,
                      std::function<void(std::optional<std::string>)> done) {
  if (gdk_display_get_default() == nullptr) {
    if (done) done(std::nullopt);
    return;
  }
  GtkFileChooserNative* dialog =
      gtk_file_chooser_native_new(nullptr, nullptr, GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
  if (!dialog) {
    if (done) done(std::nullopt);
    return;
  }
  GtkFileFilter* filter = gtk_file_filter_new();
  gtk_file_filter_set_name(filter, filter_name.c_str());
  gtk_file_filter_add_pattern(filter, ("*." + extension).c_str());
  gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), filter);
  gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(dialog), initial_name.c_str());
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  auto* pending = new Pending{std::move(done)};
  g_signal_connect(dialog, "response", G_CALLBACK(on_response), pending);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

std::optional<std::string> choose_save_file_and_wait(MainLoop& loop, const std::string& filter_name,
                                                     const std::string& extension, const std::string& initial_name) {
  auto chosen = std::make_shared<std::promise<std::optional<std::string>>>();
  auto answer = chosen->get_future();
  Status opened = loop.call(
      [&filter_name, &extension, &initial_name, chosen] {
        choose_save_file(filter_name, extension, initial_name,
                         [chosen](std::optional<std::string> path) { chosen->set_value(std::move(path)); });
      },
      kOpenDialogLimit);
  if (!opened.ok()) return std::nullopt;
  while (answer.wait_for(kLoopCheckInterval) == std::future_status::timeout) {
    Status alive = loop.call([] {}, kOpenDialogLimit);
    if (!alive.ok() && alive.error().code == kMainLoopGone) return std::nullopt;
  }
  return answer.get();
}

}  // namespace vexlo::platform
