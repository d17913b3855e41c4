// The guardian's failure message as the desktop shows it: a modal warning
// box in the session's language with a single OK, or standard error without
// a display.
#include <gtk/gtk.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "vexlo/update_safety/show_update_failure_message.h"
#include "vexlo/update_safety/update_failure_message.h"

namespace vexlo::update_safety {
namespace {

// LANGUAGE, LC_ALL and LC_MESSAGES take precedence over LANG when messages are chosen, so a value
// left from the user's session would hide the one set here. The change lasts for the process until
// the next call.
void use_session_language(const char* lang) {
  unsetenv("LANGUAGE");
  unsetenv("LC_ALL");
  unsetenv("LC_MESSAGES");
  setenv("LANG", lang, 1);
}

// Runs first, before this process opens the display: the child drops it.
TEST(UpdateFailureDialog, WithoutDisplayGoesToStandardError) {
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  // The display variables are removed only in the child's copy of the environment, so the later
  // tests in the parent can still open the display.
  if (child == 0) {
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    use_session_language("ru_RU.UTF-8");
    dup2(pipe_fds[1], 2);
    show_update_failure_message(3);
    // Ends the child without the exit handlers and without returning into the test runner, which
    // would otherwise go on running tests in two processes.
    _exit(0);
  }
  // The parent's copy of the write end must be closed, or the read loop would never see the end of
  // the data.
  close(pipe_fds[1]);
  std::string err;
  char buffer[4096];
  // Reads until the child has closed its end, and only then waits for it. Waiting first could hang
  // if the child filled the pipe.
  for (ssize_t n; (n = read(pipe_fds[0], buffer, sizeof buffer)) > 0;) err.append(buffer, std::size_t(n));
  close(pipe_fds[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const UpdateFailureMessage expected = update_failure_message(3, Language::Russian);
  // Searches instead of comparing the whole output, as the child's standard error may hold other
  // lines too.
  EXPECT_NE(err.find(std::string(expected.title)), std::string::npos) << err;
  EXPECT_NE(err.find(expected.text), std::string::npos) << err;
}

struct Seen {
  std::string title;
  std::string text;
  bool only_ok = false;
  bool warning = false;
  bool above = false;
};

// Reads the open box, then answers OK as the user would.
gboolean inspect_and_close(gpointer data) {
  auto* seen = static_cast<Seen*>(data);
  // The caller owns the list but not the windows in it, so both ways out of this function free
  // just the list.
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* item = toplevels; item; item = item->next) {
    if (!GTK_IS_MESSAGE_DIALOG(item->data)) continue;
    GtkWidget* dialog = GTK_WIDGET(item->data);
    if (!gtk_widget_get_mapped(dialog)) continue;
    seen->title = gtk_window_get_title(GTK_WINDOW(dialog));
    gchar* text = nullptr;
    GtkMessageType type = GTK_MESSAGE_OTHER;
    // g_object_get hands back a copy of the string, which is why it is freed below; the closing
    // nullptr ends the property list.
    g_object_get(dialog, "text", &text, "message-type", &type, nullptr);
    seen->text = text ? text : "";
    g_free(text);
    seen->warning = type == GTK_MESSAGE_WARNING;
    GdkWindow* window = gtk_widget_get_window(dialog);
    seen->above = window && (gdk_window_get_state(window) & GDK_WINDOW_STATE_ABOVE);
    seen->only_ok = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK) != nullptr;
    // An OK button isn't enough: one of these other answers being offered clears the flag again.
    for (int other : {GTK_RESPONSE_CANCEL, GTK_RESPONSE_CLOSE, GTK_RESPONSE_YES, GTK_RESPONSE_NO})
      if (gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), other)) seen->only_ok = false;
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    g_list_free(toplevels);
    return G_SOURCE_REMOVE;
  }
  g_list_free(toplevels);
  return G_SOURCE_CONTINUE;  // not mapped yet
}

Seen show_and_read(std::uint8_t kind) {
  Seen seen;
  // The timer must be set before the call below, which blocks until the box is answered. It also
  // makes the pointer to the local valid, as the timer removes itself once it has answered.
  g_timeout_add(50, inspect_and_close, &seen);
  show_update_failure_message(kind);
  return seen;
}

TEST(UpdateFailureDialog, SessionLanguageNotTheProgramSetting) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  use_session_language("uk_UA.UTF-8");
  // Kinds 0 and 5 are both expected to show the same text as kind 2.
  for (std::uint8_t kind : {0, 5}) {
    const Seen seen = show_and_read(kind);
    const UpdateFailureMessage expected = update_failure_message(2, Language::Ukrainian);
    EXPECT_EQ(seen.title, expected.title);
    EXPECT_EQ(seen.text, expected.text);
    EXPECT_TRUE(seen.warning);
    EXPECT_TRUE(seen.only_ok);
    EXPECT_TRUE(seen.above) << "kept above the other windows";
  }
  use_session_language("en_GB.UTF-8");
  EXPECT_EQ(show_and_read(1).title, "Vexlo \u2014 update cancelled");
}

}  // namespace
}  // namespace vexlo::update_safety
