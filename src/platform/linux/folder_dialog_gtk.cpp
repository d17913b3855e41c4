/*
 * Shows GTK's native choosers for a folder, a save name or files to open, and gives the answer to
 * a callback or to a waiting caller. The callback forms create a chooser, set it up and return
 * once it is shown; the response signal later collects the paths, frees the chooser and calls
 * back. Cancelling and having no display both give an empty answer. The waiting forms run the
 * callback forms on the main loop and block, so they belong on a thread other than the loop's,
 * which must stay free to deliver the response.
 */
#include <gtk/gtk.h>

#include <chrono>
#include <future>
#include <memory>

#include "labelled_window.h"
#include "vexlo/core/callback.h"
#include "vexlo/platform/folder_dialog.h"
#include "vexlo/platform/main_loop.h"

namespace vexlo::platform {
namespace {

using Paths = std::vector<std::string>;

// Carries the callback through GTK's single user-data pointer. show() allocates it and
// on_response() deletes it.
struct Pending {
  std::function<void(Paths)> done;
};

// Takes over `path` and frees it. The result is valid UTF-8 whatever bytes the file name holds.
std::string display_path(gchar* path) {
  gchar* shown = g_filename_display_name(path);
  std::string out(shown);
  g_free(shown);
  g_free(path);
  return out;
}

// Ends the chooser that show() started. A response other than accept leaves `chosen` empty, which
// is how a cancel is reported.
void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* pending = static_cast<Pending*>(data);
  Paths chosen;
  if (response == GTK_RESPONSE_ACCEPT) {
    GSList* names = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
    for (GSList* n = names; n != nullptr; n = n->next) chosen.push_back(display_path(static_cast<gchar*>(n->data)));
    // Frees the list's nodes only; display_path() has already freed each string.
    g_slist_free(names);
  }
  // The callback is moved out so that the holder and the dialog are gone before it runs. It may
  // then open another chooser, and nothing here is used after it.
  auto done = std::move(pending->done);
  delete pending;
  g_object_unref(dialog);
  done(std::move(chosen));
}

// Fits a single-answer callback to the list that on_response() delivers: an empty list becomes
// nullopt, and otherwise the first path is passed on.
std::function<void(Paths)> first_of(std::function<void(std::optional<std::string>)> done) {
  return [done = or_nothing(std::move(done))](Paths paths) {
    if (paths.empty()) return done(std::nullopt);
    done(std::move(paths.front()));
  };
}

// A native chooser, or none without a display (a headless run): then `done`
// has its empty answer at once.
GtkFileChooserNative* new_chooser(const char* title, GtkFileChooserAction action,
                                  const std::function<void(Paths)>& done, GtkWindow* owner = nullptr) {
  GtkFileChooserNative* dialog =
      gdk_display_get_default() != nullptr ? gtk_file_chooser_native_new(title, owner, action, nullptr, nullptr)
                                           : nullptr;
  // The answer has been given once this runs, so a caller that gets null must return without
  // calling `done` again.
  if (!dialog) done({});
  return dialog;
}

// Returns at once. The dialog stays alive on the reference from its creation, which on_response()
// drops.
void show(GtkFileChooserNative* dialog, std::function<void(Paths)> done) {
  auto* pending = new Pending{std::move(done)};
  g_signal_connect(dialog, "response", G_CALLBACK(on_response), pending);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

// "*.mp4" matching "clip.MP4" too: GTK's patterns heed letter case.
std::string any_case_pattern(const std::string& extension) {
  std::string pattern = "*.";
  for (char c : extension) {
    // Only ASCII letters are folded; other bytes, those of multi-byte characters included, pass
    // through unchanged.
    const char lower = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    const char upper = static_cast<char>(lower >= 'a' && lower <= 'z' ? lower - 'a' + 'A' : lower);
    // A character without case stands for itself, a letter becomes a pair: "mp4" gives
    // "*.[mM][pP]4".
    if (lower == upper) {
      pattern += c;
    } else {
      pattern += '[';
      pattern += lower;
      pattern += upper;
      pattern += ']';
    }
  }
  return pattern;
}

// The chooser takes the filter's floating reference, so it is not released here.
void add_filter(GtkFileChooserNative* dialog, const std::string& name, const std::vector<std::string>& patterns) {
  GtkFileFilter* filter = gtk_file_filter_new();
  gtk_file_filter_set_name(filter, name.c_str());
  for (const auto& pattern : patterns) gtk_file_filter_add_pattern(filter, pattern.c_str());
  gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), filter);
}

// How long a waiting caller sleeps between checks that the loop still exists, and so about how
// late it notices that the loop has gone.
constexpr auto kLoopCheckInterval = std::chrono::milliseconds(500);

// Shows a chooser on `loop` through `open` and waits for its answer; `empty`
// when the loop cannot show it or ends while the chooser is open.
template <class T>
T show_and_wait(MainLoop& loop, std::function<void(std::function<void(T)>)> open, T empty) {
  // Shared because std::function needs a copyable callable and a promise can only be moved. It
  // also lets a late answer land somewhere valid after this function has returned early. The
  // promise takes one value, so `open` must answer exactly once.
  auto chosen = std::make_shared<std::promise<T>>();
  auto answer = chosen->get_future();
  Status opened = loop.call([&open, chosen] { open([chosen](T value) { chosen->set_value(std::move(value)); }); },
                            MainLoopLimit::dialog_open);
  if (!opened.ok()) return empty;
  while (answer.wait_for(kLoopCheckInterval) == std::future_status::timeout) {
    // An empty call serves as a probe. Only the "loop gone" code ends the wait; after another
    // error the chooser may still be answered, so waiting goes on.
    Status alive = loop.call([] {}, MainLoopLimit::dialog_open);
    if (!alive.ok() && alive.error().code == kMainLoopGone) return empty;
  }
  return answer.get();
}

}  // namespace

void choose_folder(const std::string& title, std::function<void(std::optional<std::string>)> done,
                   const std::optional<std::string>& owner_label) {
  // Kept in a variable because it has two possible users: new_chooser() calls it when there is no
  // display, otherwise show() takes it over.
  auto answer = first_of(std::move(done));
  // A window that has closed meanwhile leaves the chooser without an owner
  // rather than without a chooser.
  GtkWindow* owner = owner_label ? linux_impl::find_labelled_window(*owner_label) : nullptr;
  if (auto* dialog = new_chooser(title.c_str(), GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, answer, owner))
    show(dialog, std::move(answer));
}

void choose_save_file(const std::string& filter_name, const std::string& extension, const std::string& initial_name,
                      std::function<void(std::optional<std::string>)> done,
                      const std::optional<std::string>& initial_folder) {
  auto answer = first_of(std::move(done));
  GtkFileChooserNative* dialog = new_chooser(nullptr, GTK_FILE_CHOOSER_ACTION_SAVE, answer);
  if (!dialog) return;
  add_filter(dialog, filter_name, {"*." + extension});
  if (initial_folder) gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), initial_folder->c_str());
  // Sets the text of the name field, so the file need not exist yet.
  gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(dialog), initial_name.c_str());
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  show(dialog, std::move(answer));
}

void choose_open_files(const std::string& filter_name, const std::vector<std::string>& extensions, bool several,
                       std::function<void(std::vector<std::string>)> done) {
  choose_open_files(std::nullopt, filter_name, extensions, several, std::move(done));
}

void choose_open_files(const std::optional<std::string>& title, const std::string& filter_name,
                       const std::vector<std::string>& extensions, bool several,
                       std::function<void(std::vector<std::string>)> done) {
  done = or_nothing(std::move(done));
  GtkFileChooserNative* dialog = new_chooser(title ? title->c_str() : nullptr, GTK_FILE_CHOOSER_ACTION_OPEN, done);
  if (!dialog) return;
  std::vector<std::string> patterns;
  // The patterns share one filter and a file has to match just one of them: "mp4" and "mov" list
  // both kinds together.
  for (const auto& extension : extensions) patterns.push_back(any_case_pattern(extension));
  add_filter(dialog, filter_name, patterns);
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(dialog), several ? TRUE : FALSE);
  show(dialog, std::move(done));
}

// Blocks until the user answers. nullopt covers a cancel, a missing display and a loop that is
// gone, without telling them apart.
std::optional<std::string> choose_folder_and_wait(MainLoop& loop, const std::string& title,
                                                  const std::optional<std::string>& owner_label) {
  using Answer = std::optional<std::string>;
  return show_and_wait<Answer>(
      loop, [&](std::function<void(Answer)> done) { choose_folder(title, std::move(done), owner_label); },
      std::nullopt);
}

std::optional<std::string> choose_save_file_and_wait(MainLoop& loop, const std::string& filter_name,
                                                     const std::string& extension, const std::string& initial_name,
                                                     const std::optional<std::string>& initial_folder) {
  using Answer = std::optional<std::string>;
  return show_and_wait<Answer>(
      loop,
      [&](std::function<void(Answer)> done) {
        choose_save_file(filter_name, extension, initial_name, std::move(done), initial_folder);
      },
      std::nullopt);
}

std::vector<std::string> choose_open_files_and_wait(MainLoop& loop, const std::string& filter_name,
                                                    const std::vector<std::string>& extensions, bool several) {
  return choose_open_files_and_wait(loop, std::nullopt, filter_name, extensions, several);
}

// As with the callback form, an empty list means that nothing was chosen or that the chooser could
// not be shown.
std::vector<std::string> choose_open_files_and_wait(MainLoop& loop, const std::optional<std::string>& title,
                                                    const std::string& filter_name,
                                                    const std::vector<std::string>& extensions, bool several) {
  return show_and_wait<Paths>(
      loop,
      [&](std::function<void(Paths)> done) { choose_open_files(title, filter_name, extensions, several, std::move(done)); },
      {});
}

}  // namespace vexlo::platform
