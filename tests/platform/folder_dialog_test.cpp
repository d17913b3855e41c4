// The choosers on a real display: the folder chooser shows with its title
// and closing it answers once with no folder; the open chooser lists its one
// filter in either letter case and answers the files chosen in it.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

#include "shown_chooser.h"
#include "vexlo/platform/folder_dialog.h"

namespace vexlo::platform {
namespace {

// Drives GTK choosers without a user. Each test asks for a chooser, runs the main loop until the
// dialog is visible, acts on the widget, and runs the loop again until the callback has answered.
// GTK handles events only while the test runs its loop, so a step without such a wait would see
// nothing happen. The callbacks write to locals captured by reference, which is why a test waits
// for the answer before it ends, and gtk_init_check must come before any other GTK call.
void run_events_until(const std::function<bool()>& done) {
  // At 10 ms a round this gives up after about four seconds of sleeping and does not report it, so
  // callers check the condition again afterwards.
  for (int i = 0; i < 400 && !done(); ++i) {
    while (gtk_events_pending()) gtk_main_iteration();
    if (!done()) g_usleep(10000);
  }
}

using testing::shown_chooser;

// Puts the question to the filter directly, by display name alone; contains tells GTK which fields
// of the info are filled in.
bool filter_passes(GtkFileFilter* filter, const char* name) {
  GtkFileFilterInfo info{};
  info.contains = GTK_FILE_FILTER_DISPLAY_NAME;
  info.display_name = name;
  return gtk_file_filter_filter(filter, &info);
}

TEST(FolderDialog, OpenChooserAnswersTheChosenFiles) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  char folder_template[] = "/tmp/vexlo-open-chooser-XXXXXX";
  ASSERT_NE(::mkdtemp(folder_template), nullptr);
  const std::string folder = folder_template;
  for (const char* name : {"a.mp4", "B.MP4", "notes.txt"}) std::ofstream(folder + "/" + name) << "x";

  int answers = 0;
  std::vector<std::string> answer;
  // The extensions are given in lower case and without a dot, yet must also match "B.MP4" and
  // "take.Wav". The true asks for a chooser that takes several files.
  choose_open_files("Media", {"mp4", "wav"}, true, [&](std::vector<std::string> files) {
    ++answers;
    answer = std::move(files);
  });
  GtkWidget* shown = nullptr;
  // The condition also stores the widget, so after a timeout shown is null and the assertion stops
  // the test.
  run_events_until([&] { return (shown = shown_chooser()) != nullptr; });
  ASSERT_NE(shown, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(shown);
  EXPECT_TRUE(gtk_file_chooser_get_select_multiple(chooser));
  GSList* filters = gtk_file_chooser_list_filters(chooser);
  ASSERT_EQ(g_slist_length(filters), 1u);
  auto* filter = GTK_FILE_FILTER(filters->data);
  // Only the list cells belong to the caller; the filter stays with the chooser and remains usable
  // below.
  g_slist_free(filters);
  EXPECT_STREQ(gtk_file_filter_get_name(filter), "Media");
  EXPECT_TRUE(filter_passes(filter, "a.mp4"));
  EXPECT_TRUE(filter_passes(filter, "B.MP4"));
  EXPECT_TRUE(filter_passes(filter, "take.Wav"));
  EXPECT_FALSE(filter_passes(filter, "notes.txt"));
  // Only the end of the name counts, not an extension in the middle.
  EXPECT_FALSE(filter_passes(filter, "a.mp4.txt"));

  // Select everything the filter shows (both clips, not the notes), then accept.
  gtk_file_chooser_set_current_folder(chooser, folder.c_str());
  // Here the caller owns both the list and the strings in it, so both are freed on each count.
  auto selected = [&] {
    GSList* names = gtk_file_chooser_get_filenames(chooser);
    const guint n = g_slist_length(names);
    g_slist_free_full(names, g_free);
    return n;
  };
  // The chooser loads the folder in the background, so an early select_all may find nothing; it is
  // repeated until two files are selected. The exact count after the loop catches notes.txt
  // slipping through.
  run_events_until([&] {
    gtk_file_chooser_select_all(chooser);
    return selected() >= 2;
  });
  ASSERT_EQ(selected(), 2u);
  gtk_dialog_response(GTK_DIALOG(shown), GTK_RESPONSE_ACCEPT);
  run_events_until([&] { return answers > 0; });
  EXPECT_EQ(answers, 1);
  // Sorted so the chooser's own order does not matter. By byte value B (66) comes before a (97),
  // hence B.MP4 first.
  std::sort(answer.begin(), answer.end());
  EXPECT_EQ(answer, (std::vector<std::string>{folder + "/B.MP4", folder + "/a.mp4"}));
  std::filesystem::remove_all(folder);
}

TEST(FolderDialog, TitledOpenChooserForOneFile) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  int answers = 0;
  choose_open_files(std::string("Custom font"), "Fonts", {"ttf"}, false, [&](std::vector<std::string> files) {
    ++answers;
    // Closing without a choice is answered with an empty list, not with silence.
    EXPECT_TRUE(files.empty());
  });
  GtkWidget* shown = nullptr;
  run_events_until([&] { return (shown = shown_chooser()) != nullptr; });
  ASSERT_NE(shown, nullptr);
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(shown)), "Custom font");
  EXPECT_FALSE(gtk_file_chooser_get_select_multiple(GTK_FILE_CHOOSER(shown)));
  // Goes through the same close request as a window manager's button; GTK handles it later in the
  // main loop, hence the wait.
  gtk_window_close(GTK_WINDOW(shown));
  run_events_until([&] { return answers > 0; });
  EXPECT_EQ(answers, 1);
}

TEST(FolderDialog, ClosingAnswersNoneOnce) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  int answers = 0;
  // Starts with a value, so finding none at the end proves that the callback assigned it.
  std::optional<std::string> answer = std::string("unset");
  choose_folder("Vexlo capture folder", [&](std::optional<std::string> folder) {
    ++answers;
    answer = folder;
  });
  // Find the chooser among the toplevels and close it as a user would.
  GtkWindow* shown = nullptr;
  for (int i = 0; i < 200 && !shown; ++i) {
    while (gtk_events_pending()) gtk_main_iteration();
    GList* windows = gtk_window_list_toplevels();
    for (GList* w = windows; w; w = w->next) {
      const gchar* title = gtk_window_get_title(GTK_WINDOW(w->data));
      if (title && std::string(title) == "Vexlo capture folder" && gtk_widget_get_visible(GTK_WIDGET(w->data)))
        shown = GTK_WINDOW(w->data);
    }
    g_list_free(windows);
    if (!shown) g_usleep(10000);
  }
  ASSERT_NE(shown, nullptr);
  gtk_window_close(shown);
  for (int i = 0; i < 200 && answers == 0; ++i) {
    while (gtk_events_pending()) gtk_main_iteration();
    g_usleep(5000);
  }
  EXPECT_EQ(answers, 1);
  EXPECT_FALSE(answer.has_value());
}

// The chooser belongs to the window that asked for it, so it stays above
// that window; a label no window carries (it closed meanwhile) still shows
// the chooser, without an owner.
TEST(FolderDialog, FolderChooserIsOwnedByTheLabelledWindow) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  GtkWidget* editor = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  // The label is kept as object data under this key, which is how the window can be found by name.
  // GTK stores only the pointer, and the literal outlives the window.
  g_object_set_data(G_OBJECT(editor), "vexlo-label", const_cast<char*>("nle-editor"));
  gtk_widget_show(editor);
  for (const char* label : {"nle-editor", "closed-window"}) {
    int answers = 0;
    choose_folder("Sound library folder", [&](std::optional<std::string>) { ++answers; }, std::string(label));
    GtkWidget* shown = nullptr;
    run_events_until([&] { return (shown = shown_chooser()) != nullptr; });
    ASSERT_NE(shown, nullptr) << label;
    EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(shown)),
              std::string(label) == "nle-editor" ? GTK_WINDOW(editor) : nullptr)
        << label;
    gtk_window_close(GTK_WINDOW(shown));
    run_events_until([&] { return answers > 0; });
    EXPECT_EQ(answers, 1) << label;
    // The closed chooser has to be gone before the next round, or shown_chooser() could return it
    // in place of the new one.
    run_events_until([&] { return shown_chooser() == nullptr; });
  }
  gtk_widget_destroy(editor);
}

}  // namespace
}  // namespace vexlo::platform
