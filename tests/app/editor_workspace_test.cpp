// The editor window on a real X server through the shell and the workspace
// commands: its page learns the project from its address, a second opening
// navigates the same window, an opening without a project sends it to the
// bare page, and a close request destroys the window that sends it. The project folder is
// chosen in the toolkit's own chooser.
#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <vector>

#include "../nle_packages/package_fixture.h"
#include "../platform/shown_chooser.h"
#include "shell_window_fixture.h"
#include "vexlo/media/package_approvals.h"
#include "vexlo/nle/packages/package_create.h"
#include "vexlo/nle/saving/register_commands.h"
#include "vexlo/nle/workspace/workspace_commands.h"
#include "vexlo/update_safety/register_commands.h"
#include <X11/Xutil.h>

// After gtest and our headers: Xlib's macros (None, Status) clash with their names.
#undef Status

namespace vexlo::app {
namespace {

using json::Value;
using testing::spin_until;

// The toplevel windows whose class instance is the label.
int windows_labelled(Display* d, const char* label) {
  ::Window root = DefaultRootWindow(d), parent = 0, *children = nullptr;
  unsigned count = 0, found = 0;
  // Only direct children of the root are looked at, so a window reparented into a frame would not
  // be counted. A failed query gives -1, which equals neither the 0 nor the 1 the tests expect.
  if (!XQueryTree(d, root, &root, &parent, &children, &count)) return -1;
  for (unsigned i = 0; i < count; ++i) {
    XClassHint hint{};
    if (!XGetClassHint(d, children[i], &hint)) continue;
    if (hint.res_name && std::string(hint.res_name) == label) ++found;
    // XGetClassHint allocates both strings for the caller, so they are freed whether or not the
    // label matched.
    XFree(hint.res_name);
    XFree(hint.res_class);
  }
  if (children) XFree(children);
  return static_cast<int>(found);
}

// Runs the shell with the editor windows and workspace commands installed, and sends commands
// through the dispatcher under a chosen window label. Answers come back two ways: the command's
// reply lands in a Pending, which wait() turns into text, and the pages' own reports arrive as
// native events in heard_, which next() takes out one at a time. Both waits go through spin_until,
// since the window work happens while it runs.
class EditorWorkspace : public testing::ShellWindowTest {
 protected:
  void SetUp() override {
    // A fatal failure inside a helper returns only from that helper; this wrapper ends SetUp too.
    ASSERT_NO_FATAL_FAILURE(open_display());
    shell_ = std::make_shared<Shell>(app_, states_, context_, bridge_, tasks_);
    states_.shell = shell_;
    states_.app_state = create_app_state();
    update_safety::install_update_safety(app_, states_);
    nle::saving::manage_nle_saving_states(app_, states_);
    ASSERT_NO_FATAL_FAILURE(attach_host());
    install_editor_windows(*shell_);
    vexlo::nle::workspace::register_nle_workspace_commands(table_, states_, states_, states_, states_, states_);
    // Listening starts before a test opens any window, so a page's first report cannot be missed.
    for (const char* event : {"nle-page-address", "nle-page-navigated"})
      bridge_.listen_native(event, [this, event](std::string_view from, const Value& payload) {
        // The lock is the one next() reads under. Reports stay queued, so one that arrives before
        // the test asks for it is kept.
        std::lock_guard lock(mu_);
        heard_.push_back(Value{{"event", event}, {"from", std::string(from)}, {"payload", payload}});
      });
  }
  // One reply slot, shared by the test and the reply channel. The shared ownership lets a reply
  // that comes after wait() has given up still land in live memory.
  struct Pending {
    std::mutex m;
    std::optional<commands::Reply> reply;
  };
  // Returns without waiting for the reply, so a test can act while the command is still open.
  // `window` is the label the call is said to come from.
  std::shared_ptr<Pending> send(const std::string& name, const Value& args, const std::string& window) {
    auto pending = std::make_shared<Pending>();
    commands::Call c;
    c.name = name;
    c.payload = args;
    c.window = commands::Window{window};
    c.reply = commands::ReplyChannel([pending](commands::Reply r) {
      std::lock_guard lock(pending->m);
      pending->reply = std::move(r);
    });
    // EXPECT, because gtest's ASSERT macros cannot be used in a function that returns a value.
    EXPECT_TRUE(dispatcher_.handle_command_call(std::move(c)));
    return pending;
  }
  // Blocking commands answer from the task runtime while this loop runs
  // the window steps they hand it.
  std::string wait(const std::shared_ptr<Pending>& pending) {
    spin_until([&] {
      std::lock_guard lock(pending->m);
      return pending->reply.has_value();
    }, 12000);
    std::lock_guard lock(pending->m);
    // The slot is looked at again because the spin may have ended by running out of time. This
    // text matches no expected answer, so the caller's comparison fails and shows why.
    if (!pending->reply) return "no reply";
    // A success gives the reply's text as it is, such as "null"; a failure gets "ERR " in front,
    // so it cannot pass for one.
    return (pending->reply->ok() ? "" : "ERR ") + pending->reply->data;
  }
  std::string call(const std::string& name, const Value& args, const std::string& window = "main") {
    return wait(send(name, args, window));
  }
  // Waits for the page's next report of `event`.
  std::optional<Value> next(const char* event) {
    std::optional<Value> out;
    spin_until([&] {
      // Once a report is taken, a further run of this check must not take a second one out of the
      // queue.
      if (out) return true;
      std::lock_guard lock(mu_);
      // Takes the oldest report of this kind and leaves the others: asking for the navigation
      // keeps a queued address report for the next call.
      for (auto it = heard_.begin(); it != heard_.end(); ++it)
        if ((*it)["event"] == event) {
          out = (*it)["payload"];
          EXPECT_EQ((*it)["from"], "nle-editor");
          // Erasing ends the iterator's validity, so the loop is left at once.
          heard_.erase(it);
          return true;
        }
      return false;
    }, 12000);
    return out;
  }

  std::mutex mu_;
  std::vector<Value> heard_;
};

TEST_F(EditorWorkspace, OneWindowOpenedNavigatedAndClosedByItself) {
  const std::string first = "/tmp/My Clip ü.vexlo";
  ASSERT_EQ(call("nle_open_workspace", {{"projectPath", first}}), "null");
  auto shown = next("nle-page-address");
  ASSERT_TRUE(shown) << "the editor page did not report its address";
  // The slashes become %2F, the space %20 and the ü its two UTF-8 bytes, %C3%BC; the next check
  // sees the page decode them back to the path.
  EXPECT_EQ((*shown)["search"], "?project=%2Ftmp%2FMy%20Clip%20%C3%BC.vexlo");
  EXPECT_EQ((*shown)["project"], first);
  // The wait itself asserts nothing. The placement is read afresh below, so a timeout shows which
  // value was wrong.
  spin_until([&] {
    const testing::Placed p = testing::placed(display_, "nle-editor");
    return p.viewable && p.width == 1440 && p.height == 900;
  });
  const testing::Placed editor = testing::placed(display_, "nle-editor");
  EXPECT_TRUE(editor.viewable);
  EXPECT_EQ(editor.width, 1440);
  EXPECT_EQ(editor.height, 900);
  XSizeHints hints{};
  long supplied = 0;
  ASSERT_TRUE(XGetWMNormalHints(display_, testing::xid("nle-editor"), &hints, &supplied));
  EXPECT_EQ(hints.min_width, 1024);
  EXPECT_EQ(hints.min_height, 680);
  EXPECT_EQ(windows_labelled(display_, "nle-editor"), 1);

  const std::string second = "/tmp/Second.vexlo";
  ASSERT_EQ(call("nle_open_workspace", {{"projectPath", second}}), "null");
  auto moved = next("nle-page-navigated");
  ASSERT_TRUE(moved) << "the editor page heard no navigation";
  EXPECT_EQ((*moved)["detail"], "nle.html?project=%2Ftmp%2FSecond.vexlo");
  EXPECT_EQ((*moved)["project"], second);
  // The page loads the address it was sent to, and reports it once loaded.
  auto reloaded = next("nle-page-address");
  ASSERT_TRUE(reloaded) << "the editor page did not load the new address";
  EXPECT_EQ((*reloaded)["search"], "?project=%2Ftmp%2FSecond.vexlo");
  // Still one window: the second opening reused the first instead of adding to it.
  EXPECT_EQ(windows_labelled(display_, "nle-editor"), 1);

  ASSERT_EQ(call("nle_open_workspace", Value::object()), "null");
  auto bare = next("nle-page-navigated");
  ASSERT_TRUE(bare);
  EXPECT_EQ((*bare)["detail"], "nle.html");
  auto start = next("nle-page-address");
  ASSERT_TRUE(start);
  EXPECT_EQ((*start)["search"], "");
  EXPECT_EQ(windows_labelled(display_, "nle-editor"), 1);
  EXPECT_TRUE(testing::placed(display_, "nle-editor").viewable);

  // Any page that asks closes its own window, and only that one.
  platform::WebviewWindowOptions other;
  other.label = "workspace-other";
  other.url = "about:blank";
  ASSERT_TRUE(shell_->create_window(other).ok());
  spin_until([this] { return windows_labelled(display_, "workspace-other") == 1; });
  ASSERT_EQ(windows_labelled(display_, "workspace-other"), 1);
  // The call has no arguments, so only the sender's label can tell which window to close.
  EXPECT_EQ(call("nle_close_workspace", Value::object(), "workspace-other"), "null");
  spin_until([] { return !platform::window_exists("workspace-other"); });
  EXPECT_FALSE(platform::window_exists("workspace-other"));
  // The platform layer and the X server are asked separately, each with its own wait.
  spin_until([this] { return windows_labelled(display_, "workspace-other") == 0; });
  EXPECT_EQ(windows_labelled(display_, "workspace-other"), 0);
  EXPECT_TRUE(platform::window_exists("nle-editor"));
  EXPECT_EQ(call("nle_close_workspace", Value::object(), "nle-editor"), "null");
  spin_until([] { return !platform::window_exists("nle-editor"); });
  EXPECT_FALSE(platform::window_exists("nle-editor"));
}

TEST_F(EditorWorkspace, StartUpOpensTheEditorOnItsProject) {
  const std::string project = "/tmp/Start ü.vexlo";
  open_editor_at_start(*shell_, project);
  auto shown = next("nle-page-address");
  ASSERT_TRUE(shown) << "the editor page did not report its address";
  EXPECT_EQ((*shown)["search"], "?project=%2Ftmp%2FStart%20%C3%BC.vexlo");
  EXPECT_EQ((*shown)["project"], project);
  EXPECT_EQ(windows_labelled(display_, "nle-editor"), 1);
}

// A desktop whose panels leave less than the editor's 900 lines and its
// title bar: the editor opens cut to the work area and inside it, never
// under a panel or below the screen's edge.
TEST_F(EditorWorkspace, OpensInsideTheWorkArea) {
  struct Case {
    long x, y, width, height;
  };
  // A panel of 200 lines at the top; one of 300 at the bottom.
  for (const Case area : {Case{0, 200, 1920, 880}, Case{0, 0, 1920, 780}}) {
    // Xlib takes 32-bit property items as an array of long, even where a long has 64 bits.
    long cardinals[4] = {area.x, area.y, area.width, area.height};
    XChangeProperty(display_, DefaultRootWindow(display_), XInternAtom(display_, "_NET_WORKAREA", False), XA_CARDINAL,
                    32, PropModeReplace, reinterpret_cast<unsigned char*>(cardinals), 4);
    // Makes sure the server has the new work area before the editor is opened.
    XSync(display_, False);
    ASSERT_EQ(call("nle_open_workspace", {{"projectPath", "/tmp/Placed.vexlo"}}), "null");
    ASSERT_TRUE(next("nle-page-address")) << "the editor page did not report its address";
    spin_until([&] { return testing::placed(display_, "nle-editor").viewable; });
    const testing::Placed p = testing::placed(display_, "nle-editor");
    SCOPED_TRACE(::testing::Message() << "work area " << area.width << "x" << area.height << "+" << area.x << "+"
                                      << area.y << ", editor " << p);
    EXPECT_TRUE(p.viewable);
    EXPECT_GE(p.x, area.x);
    EXPECT_GE(p.y, area.y);
    EXPECT_LE(p.x + p.width, area.x + area.width);
    // Room left below it for a title bar.
    EXPECT_LE(p.y + p.height + 40, area.y + area.height);
    // Both bounds can be met: below the top panel the height can be at most 1080 - 200 - 40 = 840,
    // above the bottom one 780 - 40 = 740. Both are under 900, so the editor must be cut, yet
    // above its minimum of 680.
    EXPECT_GE(p.height, 680);
    EXPECT_EQ(call("nle_close_workspace", Value::object(), "nle-editor"), "null");
    spin_until([] { return !platform::window_exists("nle-editor"); });
    // A window left open would be navigated by the next case's opening, not placed anew.
    ASSERT_FALSE(platform::window_exists("nle-editor"));
  }
}

using platform::testing::shown_chooser;

TEST_F(EditorWorkspace, ProjectChosenInTheToolkitsFolderChooser) {
  states_.package_approvals = std::make_shared<media::PackageMediaApprovals>();
  const std::filesystem::path folder = std::filesystem::path(std::getenv("VEXLO_TEST_TMP")) / "chosen";
  std::filesystem::create_directories(folder);
  ASSERT_TRUE(nle::packages::create_nle_package(folder / "Demo", nle::testing::valid_document(1)).ok());
  const std::string package = (folder / "Demo.vexlo").string();

  // send() and not call(), which would wait here for a reply that comes only after the chooser is
  // answered below.
  auto pending = send("nle_choose_project_path", Value::object(), "nle-editor");
  GtkWidget* shown = nullptr;
  spin_until([&] { return (shown = shown_chooser()) != nullptr; });
  ASSERT_NE(shown, nullptr);
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(shown)), "Choose a Vexlo project");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(shown);
  EXPECT_EQ(gtk_file_chooser_get_action(chooser), GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER);
  gtk_file_chooser_set_current_folder(chooser, folder.c_str());
  // The chooser loads its folder in the background, so a selection made too early may not hold. It
  // is made again until the chooser names the package itself.
  spin_until([&] {
    gtk_file_chooser_select_filename(chooser, package.c_str());
    // The returned name belongs to the caller and is freed on each pass.
    gchar* name = gtk_file_chooser_get_filename(chooser);
    const bool selected = name && package == name;
    g_free(name);
    return selected;
  });
  gtk_dialog_response(GTK_DIALOG(shown), GTK_RESPONSE_ACCEPT);
  // The reply is JSON, so the path is expected in its quoted form.
  EXPECT_EQ(wait(pending), Value(package).dump());

  // Closing the chooser is a cancel.
  pending = send("nle_choose_project_path", Value::object(), "nle-editor");
  shown = nullptr;
  spin_until([&] { return (shown = shown_chooser()) != nullptr; });
  ASSERT_NE(shown, nullptr);
  // Asks the dialog to close as its title bar button would. The command then succeeds with null,
  // not with an error.
  gtk_window_close(GTK_WINDOW(shown));
  EXPECT_EQ(wait(pending), "null");
}

}  // namespace
}  // namespace vexlo::app
