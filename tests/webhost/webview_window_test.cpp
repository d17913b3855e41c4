// A real WebKitGTK window under Xvfb shows the bridge check page from the
// embedded store; the page calls commands through the dispatcher, receives
// replies, raw bytes (a large body through our web process extension) and a
// native event, and the label checks and the access policy hold per window.
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>

#include "vexlo/commands/dispatcher.h"
#include "vexlo/platform/window_chrome.h"
#include "vexlo/webhost/app_context.h"
#include "vexlo/webhost/web_bridge.h"
#include "webkit_test_host.h"

namespace vexlo::webhost {
namespace {

using commands::Mode;
using json::Value;

// Commands and native listeners write here while the tests' pollers and assertions read, so both
// containers are touched under the mutex. It is not recursive: code that already holds it must not
// call has or get.
struct Reports {
  std::mutex mutex;
  std::map<std::string, std::map<std::string, Value>> by_window;  // label -> step -> value
  std::vector<Value> pongs;

  bool has(const std::string& label, const std::string& step) {
    std::lock_guard lock(mutex);
    auto it = by_window.find(label);
    return it != by_window.end() && it->second.count(step);
  }
  // Indexing inserts: a step that was never reported comes back as a default Value, and has
  // answers true for it from then on. Call this once the loop has ended, not while a poller still
  // waits on has.
  Value get(const std::string& label, const std::string& step) {
    std::lock_guard lock(mutex);
    return by_window[label][step];
  }
};

void register_bridge_check_commands(commands::CommandTable& table, Reports& reports) {
  using commands::args;
  table.add("bridge_test_echo", Mode::Async, args("text", "count"), [](std::string text, std::uint32_t count) {
    return Value{{"text", text}, {"count", count}};
  });
  table.add("bridge_test_main_only", Mode::Main, [](const commands::Window& window) -> Result<Value> {
    if (window.label != "main") return commands::rejection("only the settings window may call bridge_test_main_only");
    return Value("main it is");
  });
  // The length 3 is given because the literal starts with a zero byte; built from the pointer
  // alone, the string would be empty.
  table.add("bridge_test_bytes", Mode::Blocking, []() { return commands::Reply::bytes(std::string("\x00\x01\xfe", 3)); });
  // Large enough to leave as shared memory; every byte tells its place.
  table.add("bridge_test_large", Mode::Blocking, []() {
    std::string bytes(3u << 20, '\0');
    // The i / 251 term breaks the 256-byte cycle of i * 7. At i = 256 the product is 1792, which
    // is 0 modulo 256 just as at i = 0, but 256 / 251 adds 1, so the byte is 1 and a block
    // displaced by 256 bytes shows.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return commands::Reply::bytes(std::move(bytes));
  });
  table.add("bridge_test_raw", Mode::Async, [](const commands::Request& request) -> Result<Value> {
    const commands::RawBody* raw = request.raw();
    if (!raw) return commands::rejection("raw bytes required");
    Value bytes = Value::array();
    // Read as unsigned char so that a byte such as 250 goes back as 250 and not as -6.
    for (unsigned char c : raw->bytes) bytes.push_back(c);
    const std::string* position = raw->header("x-vexlo-test-position");
    return Value{{"bytes", bytes}, {"position", position ? *position : ""}};
  });
  // The window label comes from the dispatcher's side and not from the page's arguments, so the
  // same script in several windows fills separate entries. A step reported twice keeps the later
  // value.
  table.add("bridge_test_report", Mode::Main, args("step", "value"),
            [&reports](const commands::Window& window, std::string step, Value value) {
              std::lock_guard lock(reports.mutex);
              reports.by_window[window.label][step] = std::move(value);
            });
}

// WebKit's web content processes started by this test program.
int web_processes_of_this_program() {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    // Entries of /proc that are not processes, and processes that ended since the listing, give no
    // line and are skipped.
    if (!stat || !std::getline(stat, line)) continue;
    // The name in parentheses may itself hold spaces or parentheses, so it ends at the last
    // closing one. A line starting 1234 (WebKitWebProces) S 1200 gives that name, the state S and
    // the parent 1200.
    const auto open = line.find('('), close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    const std::string name = line.substr(open + 1, close - open - 1);
    std::istringstream rest(line.substr(close + 1));
    std::string state;
    long parent = 0;
    rest >> state >> parent;
    // The kernel cuts the name to 15 characters, hence the missing end of the word. Only direct
    // children count, so another test program running at the same time does not change the number.
    if (parent == ::getpid() && name.rfind("WebKitWebProces", 0) == 0) ++count;
  }
  return count;
}

// The bridge check page's commands behind a real WebKitGTK host.
struct BridgeRig {
  AppContext context = generate_app_context(embedded_asset_provider());
  WebBridge bridge{context, platform::desktop_main_loop()};
  commands::App app{bridge};
  commands::CommandTable table;
  Reports reports;
  commands::TaskRuntime runtime{2, 2};
  // Empty until the constructor has filled the table, so the dispatcher is built over the complete
  // set of commands.
  std::optional<commands::Dispatcher> dispatcher;
  // Declared last and so destroyed first, while the bridge and the dispatcher it was attached to
  // still exist. The error only fills the place until the constructor assigns the real result.
  Result<std::unique_ptr<platform::WebviewHost>> host = make_error("TEST", "no host yet");

  BridgeRig() {
    register_bridge_check_commands(table, reports);
    dispatcher.emplace(table, app, runtime);
    host = testing::attached_webkit_host(bridge, *dispatcher);
  }
  // Runs before any member is destroyed, so the runtime is shut down while the table, the reports
  // and the dispatcher are still there.
  ~BridgeRig() { runtime.shutdown(); }

  // Dereferences the host, so a test must have checked that host is ok first. A hidden window also
  // defers its page, which then waits for load_page.
  Status open(const char* label, bool visible) {
    platform::WebviewWindowOptions window;
    window.label = label;
    window.url = bridge.page_url("bridge-test.html?mode=check");
    window.title = "Vexlo";
    window.width = 400;
    window.height = 300;
    window.visible = visible;
    window.defer_page = !visible;
    return (*host)->create_window(bridge.with_bridge(window));
  }
};

TEST(WebviewWindow, PageCallsCommandsAndHearsEventsThroughTheBridge) {
  BridgeRig rig;
  ASSERT_TRUE(rig.host.ok()) << rig.host.error().message;
  auto& host = rig.host;
  auto& bridge = rig.bridge;
  auto& reports = rig.reports;
  bridge.listen_native("bridge-test-pong", [&](std::string_view from, const Value& payload) {
    std::lock_guard lock(reports.mutex);
    reports.pongs.push_back(Value{{"from", std::string(from)}, {"payload", payload}});
  });

  for (const char* label : {"main", "recording-controls", "quick-overlay-handoff"}) ASSERT_TRUE(rig.open(label, true).ok());

  bool pinged = false, timed_out = false;
  guint timeout = g_timeout_add_seconds(
      90, +[](gpointer data) -> gboolean {
        *static_cast<bool*>(data) = true;
        gtk_main_quit();
        return G_SOURCE_REMOVE;
      },
      &timed_out);
  struct Poll {
    Reports* reports;
    WebBridge* bridge;
    bool* pinged;
  } poll{&reports, &bridge, &pinged};
  guint poller = g_timeout_add(
      20, +[](gpointer data) -> gboolean {
        auto* p = static_cast<Poll*>(data);
        // The ping goes out once, after both listening windows have reported ready. The pinged
        // flag keeps the next round, 20 ms later, from sending another, which could raise the
        // number of pongs above the two expected below. The hand-off window is not waited for,
        // since it is expected to report failed instead.
        if (!*p->pinged && p->reports->has("main", "ready") && p->reports->has("recording-controls", "ready")) {
          *p->pinged = true;
          p->bridge->emit("bridge-test-ping", Value{{"n", 1}});
        }
        bool done = p->reports->has("main", "event") && p->reports->has("recording-controls", "event") &&
                    p->reports->has("quick-overlay-handoff", "failed");
        {
          // Locked only after the has calls above, which take the same mutex.
          std::lock_guard lock(p->reports->mutex);
          done = done && p->reports->pongs.size() >= 2;
        }
        if (done) gtk_main_quit();
        return done ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
      },
      &poll);
  (*host)->run();
  // Whichever source ended the loop has removed itself by returning G_SOURCE_REMOVE, so only the
  // other is still there to remove. Both point at locals of this test and must not outlive it.
  if (!timed_out) g_source_remove(timeout);
  else g_source_remove(poller);
  ASSERT_FALSE(timed_out) << "the pages did not finish their checks";
  // Three windows made in one burst still share one web process.
  EXPECT_EQ(web_processes_of_this_program(), 1);

  for (const char* label : {"main", "recording-controls"}) {
    SCOPED_TRACE(label);
    EXPECT_EQ(reports.get(label, "echo"), (Value{{"ok", true}, {"value", {{"text", "hello"}, {"count", 7}}}}));
    EXPECT_EQ(reports.get(label, "unknown"),
              (Value{{"ok", false},
                     {"value", {{"code", "COMMAND_NOT_FOUND"}, {"message", "Command bridge_test_no_such_command not found"}}}}));
    EXPECT_EQ(reports.get(label, "bytes"), (Value{{"ok", true}, {"value", {{"bytes", {0, 1, 254}}}}}));
    EXPECT_EQ(reports.get(label, "raw"),
              (Value{{"ok", true}, {"value", {{"bytes", {1, 2, 3, 250}}, {"position", "42"}}}}));
    EXPECT_EQ(reports.get(label, "large"), (Value{{"ok", true}, {"value", {{"length", 3u << 20}, {"wrong", -1}}}}));
    EXPECT_EQ(reports.get(label, "sharedBodies"), Value(true));
    EXPECT_EQ(reports.get(label, "event"), (Value{{"n", 1}}));
    EXPECT_EQ(reports.get(label, "policy"),
              (Value{{"styles", 1}, {"nonced", true}, {"styleApplied", true}, {"inlineScriptRan", true}}));
  }
  EXPECT_EQ(reports.get("main", "label"), (Value{{"ok", true}, {"value", "main it is"}}));
  EXPECT_EQ(reports.get("recording-controls", "label"),
            (Value{{"ok", false}, {"value", "only the settings window may call bridge_test_main_only"}}));
  // The hand-off surface may not even listen to events; its commands would still go through.
  EXPECT_EQ(reports.get("quick-overlay-handoff", "failed"),
            Value("event|listen not allowed on window \"quick-overlay-handoff\""));
  std::lock_guard lock(reports.mutex);
  // The poller is content with two or more pongs; here the number must be exact, one for each
  // listening window.
  ASSERT_EQ(reports.pongs.size(), 2u);
  for (const Value& pong : reports.pongs) EXPECT_EQ(pong["payload"], (Value{{"n", 1}}));
}

// A page that waits for its window's first showing loads when asked, with
// the window still hidden; asking again builds nothing new.
TEST(WebviewWindow, DeferredPageLoadsWhenAskedWhileItsWindowStaysHidden) {
  BridgeRig rig;
  ASSERT_TRUE(rig.host.ok()) << rig.host.error().message;
  auto& host = rig.host;
  auto& bridge = rig.bridge;
  auto& reports = rig.reports;
  ASSERT_TRUE(rig.open("main", true).ok());
  // Hidden, so its page is deferred; the main window beside it shows that the bridge works while
  // this one waits.
  ASSERT_TRUE(rig.open("recording-frame", false).ok());
  EXPECT_FALSE((*host)->load_page("no-such-window").ok());

  struct Run {
    Reports* reports;
    platform::WebviewHost* host;
    bool frame_early = false, asked = false, timed_out = false;
  } run{&reports, host->get()};
  guint timeout = g_timeout_add_seconds(
      90, +[](gpointer data) -> gboolean {
        static_cast<Run*>(data)->timed_out = true;
        gtk_main_quit();
        return G_SOURCE_REMOVE;
      },
      &run);
  guint poller = g_timeout_add(
      20, +[](gpointer data) -> gboolean {
        auto* r = static_cast<Run*>(data);
        // The main page having received its event serves as the clock: by then a page that was not
        // deferred has had time to start. The asked flag lets this block run once.
        if (!r->asked && r->reports->has("main", "event")) {
          // The settings page went through all its steps; the waiting one
          // has not started.
          r->frame_early = r->reports->has("recording-frame", "ready");
          r->asked = true;
          (void)r->host->load_page("recording-frame");
          (void)r->host->load_page("recording-frame");
          (void)r->host->load_page("main");
        }
        // Requires asked as well, so a page that started too early cannot end the loop before
        // frame_early has been recorded.
        const bool done = r->asked && r->reports->has("recording-frame", "ready");
        if (done) gtk_main_quit();
        return done ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
      },
      &run);
  bridge.listen_native("bridge-test-pong", [](std::string_view, const Value&) {});
  (void)g_timeout_add(
      50, +[](gpointer data) -> gboolean {
        auto* b = static_cast<WebBridge*>(data);
        // Repeated every 50 ms instead of once after ready, so the main page still gets a ping
        // however late it begins to listen.
        b->emit("bridge-test-ping", Value{{"n", 1}});
        return G_SOURCE_CONTINUE;
      },
      &bridge);
  (*host)->run();
  if (!run.timed_out) g_source_remove(timeout);
  else g_source_remove(poller);
  ASSERT_FALSE(run.timed_out) << "the waiting page never loaded";
  EXPECT_FALSE(run.frame_early);
  // Loading the page must not have shown its window as a side effect.
  EXPECT_FALSE(platform::window_visible("recording-frame"));
  EXPECT_EQ(web_processes_of_this_program(), 1);
}

}  // namespace
}  // namespace vexlo::webhost
