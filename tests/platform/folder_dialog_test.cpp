// The folder chooser on a real display: it shows with its title, and closing
// it answers once with no folder.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "vexlo/platform/folder_dialog.h"

namespace vexlo::platform {
namespace {

TEST(FolderDialog, ClosingAnswersNoneOnce) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  int answers = 0;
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

}  // namespace
}  // namespace vexlo::platform
