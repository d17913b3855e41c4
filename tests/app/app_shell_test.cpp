// The real program's shell under Xvfb: the hidden windows it builds, one
// running copy per user, close-to-hide of the settings window, the end of
// the event loop with exit code 0, recovery mode and a setup that fails.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "notification_bus.h"
#include "vexlo/core/digest.h"
// After gtest: Xlib defines macros (None, Status) that gtest uses as names.
#include <X11/extensions/XTest.h>

#include "../capture/x11_fixture.h"
#include "../capture/program_fixture.h"
#include "program_agent.h"
#include "close_request.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::vector<std::string> kSetupWindows = {
    "main", "overlay-0", "recording-frame", "recording-controls", "recording-countdown", "recording-camera-preview",
    "recording-teleprompter", "recording-launcher-handoff", "recording-launcher-menu"};
const std::vector<std::string> kQuickWindows = {"quick-overlay", "quick-overlay-handoff"};

fs::path tmp() { return fs::path(std::getenv("VEXLO_TEST_TMP")); }

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string sha256_file(const fs::path& p) { return vexlo::sha256_hex(read_file(p)); }

// One run of the program with its own data folder (so its diagnostics
// session is alone there) and standard error in a file.
class Program {
 public:
  Program(std::string name, std::map<std::string, std::string> env = {},
          const std::function<void(const fs::path& data_home)>& prepare = nullptr) {
    data_home_ = tmp() / name / "data";
    fs::create_directories(data_home_);
    if (prepare) prepare(data_home_);
    stderr_path_ = tmp() / name / "stderr.txt";
    env["XDG_DATA_HOME"] = data_home_.string();
    std::vector<std::string> env_text;
    for (char** e = environ; *e; ++e) {
      std::string entry = *e;
      std::string key = entry.substr(0, entry.find('='));
      if (env.count(key) || key == "VEXLO_DISABLE_SINGLE_INSTANCE") continue;
      env_text.push_back(entry);
    }
    for (const auto& [k, v] : env) env_text.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = std::string(std::getenv("VEXLO_BUILD_DIR")) + "/vexlo";
    char* argv[] = {program.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, stderr_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    EXPECT_EQ(::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Program() {
    if (running()) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  bool running() {
    if (exit_code_) return false;
    int status = 0;
    pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == 0) return true;
    exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
    return false;
  }

  // The exit code, or nothing when it still runs after `limit` (a guard
  // against a hang, not a measure of speed).
  std::optional<int> wait_exit(std::chrono::seconds limit = 60s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (running()) {
      if (std::chrono::steady_clock::now() > end) return std::nullopt;
      std::this_thread::sleep_for(20ms);
    }
    return exit_code_;
  }

  std::vector<nlohmann::json> events() {
    std::vector<nlohmann::json> out;
    const fs::path root = data_home_ / "vexlo" / "logs" / "runtime";
    if (!fs::exists(root)) return out;
    for (const auto& folder : fs::directory_iterator(root)) {
      std::ifstream in(folder.path() / "events.jsonl");
      for (std::string line; std::getline(in, line);) {
        auto j = nlohmann::json::parse(line, nullptr, false);
        if (!j.is_discarded()) out.push_back(j);
      }
    }
    return out;
  }

  std::optional<nlohmann::json> event(const std::string& name) {
    for (auto& e : events())
      if (e["event"] == name) return e;
    return std::nullopt;
  }

  // Waits until the program records `name` or ends.
  std::optional<nlohmann::json> wait_event(const std::string& name, std::chrono::seconds limit = 90s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
      if (auto e = event(name)) return e;
      if (!running() || std::chrono::steady_clock::now() > end) return std::nullopt;
      std::this_thread::sleep_for(50ms);
    }
  }

  void terminate() { ::kill(pid_, SIGTERM); }
  std::string stderr_text() { return read_file(stderr_path_); }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  std::optional<int> exit_code_;
  fs::path data_home_;
  fs::path stderr_path_;
};

struct XWindow {
  std::string id;
  std::string title;
  std::string label;  // the class's instance name
};

// The window tree as xwininfo lists it; the program's windows carry their
// label as the class instance and "Vexlo" as the class. The toolkit makes and
// drops helper windows at any time, and xwininfo gives up on the tree when one
// goes while it walks, so a walk that fails is taken again.
std::vector<XWindow> program_windows() {
  for (int attempt = 0;; ++attempt) {
    std::vector<XWindow> out;
    FILE* p = ::popen("xwininfo -root -tree 2>/dev/null", "r");
    if (!p) return out;
    char line[4096];
    while (std::fgets(line, sizeof line, p)) {
      std::string l = line;
      auto cls = l.find(" \"Vexlo\")");
      auto open = l.rfind("(\"", cls);
      if (cls == std::string::npos || open == std::string::npos) continue;
      XWindow w;
      std::istringstream(l) >> w.id;
      w.label = l.substr(open + 2, l.find('"', open + 2) - open - 2);
      auto t0 = l.find('"');
      w.title = l.substr(t0 + 1, l.find("\":", t0) - t0 - 1);
      out.push_back(w);
    }
    if (::pclose(p) == 0 || attempt == 20) return out;
    std::this_thread::sleep_for(20ms);
  }
}

std::optional<XWindow> program_window(const std::string& label) {
  for (auto& w : program_windows())
    if (w.label == label) return w;
  return std::nullopt;
}

std::string title_of(const std::string& label) {
  auto w = program_window(label);
  return w ? w->title : "(no window labelled " + label + ")";
}

bool viewable(const std::string& id) {
  FILE* p = ::popen(("xwininfo -id " + id).c_str(), "r");
  if (!p) return false;
  char line[4096];
  bool yes = false;
  while (std::fgets(line, sizeof line, p)) yes |= std::string(line).find("Map State: IsViewable") != std::string::npos;
  ::pclose(p);
  return yes;
}

// "<width>x<height>" as xwininfo reports the window.
std::string size_of(const std::string& id) {
  FILE* p = ::popen(("xwininfo -id " + id).c_str(), "r");
  if (!p) return "";
  char line[4096];
  std::string width, height;
  while (std::fgets(line, sizeof line, p)) {
    std::istringstream in(line);
    std::string key, value;
    in >> key >> value;
    if (key == "Width:") width = value;
    if (key == "Height:") height = value;
  }
  ::pclose(p);
  return width + "x" + height;
}

bool wait_viewable(const std::string& label, bool wanted, std::chrono::seconds limit = 30s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    auto w = program_window(label);
    if (w && viewable(w->id) == wanted) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(50ms);
  }
}

// Windows are realised by the program's main loop, which may still be busy
// when the setup record arrives.
bool wait_exists(const std::string& label, std::chrono::seconds limit = 30s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!program_window(label)) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

void expect_clean_end(Program& program) {
  auto code = program.wait_exit();
  ASSERT_TRUE(code) << "the program did not end";
  EXPECT_EQ(*code, 0) << program.stderr_text();
  auto events = program.events();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back()["event"], "session-end");
  EXPECT_EQ(events.back()["data"], (nlohmann::json{{"exitCode", 0}}));
}

TEST(AppShell, HiddenWindowsOneInstanceCloseToHideAndExit) {
  Program first("first");
  auto setup = first.wait_event("setup-complete");
  ASSERT_TRUE(setup) << first.stderr_text();
  EXPECT_EQ((*setup)["data"]["recoveryMode"], false);
  // The update-safety inventory tracks every window the program has open.
  auto open = (*setup)["data"]["windows"].get<std::vector<std::string>>();
  std::sort(open.begin(), open.end());
  EXPECT_GE(open.size(), kSetupWindows.size() + kQuickWindows.size());
  EXPECT_EQ((*setup)["data"]["updateWindows"].get<std::vector<std::string>>(), open);

  // Every window exists hidden and is named by its label.
  for (const auto& label : kSetupWindows) EXPECT_TRUE(wait_exists(label)) << label;
  for (const auto& label : kQuickWindows) EXPECT_TRUE(wait_exists(label)) << label;
  for (const auto& w : program_windows()) EXPECT_FALSE(viewable(w.id)) << w.label << " is shown at start";
  EXPECT_EQ(title_of("main"), "Vexlo — Settings");
  EXPECT_EQ(title_of("recording-teleprompter"), "Vexlo Teleprompter");
  // The recording windows are built in their fixed order: each window's id
  // is above the one built before it.
  std::vector<unsigned long long> built;
  for (const char* label : {"recording-frame", "recording-controls", "recording-countdown", "recording-camera-preview",
                            "recording-teleprompter", "recording-launcher-handoff", "recording-launcher-menu"})
    if (auto w = program_window(label)) built.push_back(std::stoull(w->id, nullptr, 16));
  EXPECT_EQ(built.size(), 7u);
  EXPECT_TRUE(std::is_sorted(built.begin(), built.end()));

  // Asked by the developer's tool over the single-instance socket, the
  // running program's update-safety inventory lists the windows the X
  // server has for it.
  std::set<std::string> on_screen;
  for (const auto& w : program_windows())
    if (w.label != "vexlo") on_screen.insert(w.label);  // the toolkit's leader window, named after the program
  std::string answer;
  if (FILE* p = ::popen(VEXLO_DEVTOOL " ask update-windows 2>&1", "r")) {
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) answer.append(buf, n);
    EXPECT_EQ(::pclose(p), 0) << answer;
  }
  auto listed = nlohmann::json::parse(answer, nullptr, false);
  ASSERT_TRUE(listed.is_array()) << answer;
  const auto inventory = listed.get<std::vector<std::string>>();
  EXPECT_EQ(std::set<std::string>(inventory.begin(), inventory.end()), on_screen);
  EXPECT_EQ(inventory, open) << "in label order, each once";
  // Only a test build hands itself over on the tool's "install now".
  std::string refused;
  if (FILE* p = ::popen(VEXLO_DEVTOOL " ask update-install-ready:1 2>&1", "r")) {
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) refused.append(buf, n);
    ::pclose(p);
  }
  EXPECT_EQ(nlohmann::json::parse(refused, nullptr, false), nlohmann::json({{"error", "UPDATE_INSTALL_QUERY_FORBIDDEN"}}))
      << refused;

  // A second start hands over and ends with 0; the first shows its settings.
  Program second("second");
  auto code = second.wait_exit();
  ASSERT_TRUE(code) << "the second start did not end";
  EXPECT_EQ(*code, 0) << second.stderr_text();
  EXPECT_TRUE(second.event("second-instance"));
  EXPECT_FALSE(second.event("setup-complete")) << "the second start builds no windows";
  EXPECT_TRUE(wait_viewable("main", true)) << "the running copy shows its settings window";

  // Closing the settings window hides it; the program goes on.
  auto settings = program_window("main");
  ASSERT_TRUE(settings);
  ASSERT_TRUE(vexlo::test::request_close(settings->id));
  EXPECT_TRUE(wait_viewable("main", false));
  EXPECT_TRUE(first.running());
  EXPECT_TRUE(program_window("main")) << "hidden, not destroyed";

  // The session's end (the tray's quit takes the same road): exit code 0.
  first.terminate();
  expect_clean_end(first);
  EXPECT_TRUE(first.event("exit-requested"));
}

// The leaks of a sanitizer report whose allocation our own code made (the
// first frame past the allocator is ours); the desktop libraries' caches
// are theirs.
std::vector<std::string> our_leaks(const std::string& report) {
  std::vector<std::string> ours;
  std::istringstream in(report);
  std::string line, block;
  bool in_block = false, decided = false, mine = false;
  auto finish = [&] {
    if (in_block && mine) ours.push_back(block);
    in_block = decided = mine = false;
    block.clear();
  };
  while (std::getline(in, line)) {
    if (line.find("Direct leak") == 0 || line.find("Indirect leak") == 0) {
      finish();
      in_block = true;
    }
    if (!in_block) continue;
    block += line + "\n";
    const auto at = line.find(" in ");
    if (decided || line.find("    #") != 0 || at == std::string::npos) continue;
    const std::string frame = line.substr(at + 4);
    static const char* kAllocators[] = {"operator new", "malloc", "calloc", "realloc", "__interceptor", "aligned_alloc",
                                        "posix_memalign"};
    bool allocator = false;
    for (const char* a : kAllocators) allocator = allocator || frame.find(a) == 0;
    if (allocator) continue;
    decided = true;
    mine = frame.find("vexlo") != std::string::npos;
  }
  finish();
  return ours;
}

// SIGTERM ends the loop; the program then stops taking work, joins its
// tasks and frees what it built, in order: a sanitizer build finds nothing
// of ours still held at the end.
TEST(AppShell, EndsInOrderAndLeavesNothingOfOursBehind) {
  Program program("ordered-end", {{"VEXLO_LEAK_CHECK_AT_EXIT", "1"}});
  ASSERT_TRUE(program.wait_event("setup-complete")) << program.stderr_text();
  program.terminate();
  expect_clean_end(program);
  EXPECT_TRUE(program.event("event-loop-ended"));
  // The memory sampler ran (its first sample is taken at the start), and it
  // and every other thread of ours were joined before the end.
  EXPECT_TRUE(program.event("memory"));
  EXPECT_EQ(program.stderr_text().find("owned thread still running at exit"), std::string::npos)
      << program.stderr_text();
  const auto leaks = our_leaks(program.stderr_text());
  EXPECT_TRUE(leaks.empty()) << leaks.size() << " leaks of ours, the first:\n" << (leaks.empty() ? "" : leaks[0]);
}

// Each save of the settings shows the quick-access button, and once more a
// moment later; an end asked for in that moment waits for it: the program
// ends with 0, its thread joined, and writes no crash report.
TEST(AppShell, EndJustAfterTheQuickButtonShowsIsClean) {
  for (int run = 0; run < 3; ++run) {
    SCOPED_TRACE(run);
    Program program("quick-end-" + std::to_string(run), {{"VEXLO_LEAK_CHECK_AT_EXIT", "1"}});
    ASSERT_TRUE(program.wait_event("setup-complete")) << program.stderr_text();
    auto settings = nlohmann::json::parse(vexlo::test::devtool("get_settings", "{}"), nullptr, false);
    ASSERT_TRUE(settings.is_object());
    settings["quickOverlay"]["enabled"] = true;
    const std::string saved = vexlo::test::devtool("save_settings", nlohmann::json{{"settings", settings}}.dump());
    ASSERT_EQ(saved.find("error"), std::string::npos) << saved;
    program.terminate();
    expect_clean_end(program);
    EXPECT_EQ(program.stderr_text().find("panicked"), std::string::npos) << program.stderr_text();
    EXPECT_EQ(program.stderr_text().find("owned thread still running at exit"), std::string::npos)
        << program.stderr_text();
  }
}

TEST(AppShell, DisabledGuardLetsCopiesRunSideBySide) {
  Program guarded("guarded");
  ASSERT_TRUE(guarded.wait_event("setup-complete")) << guarded.stderr_text();
  Program unguarded("unguarded", {{"VEXLO_DISABLE_SINGLE_INSTANCE", "1"}});
  ASSERT_TRUE(unguarded.wait_event("setup-complete")) << unguarded.stderr_text();
  EXPECT_TRUE(guarded.running());
  EXPECT_TRUE(unguarded.running());

  // Only exactly "1" switches the guard off.
  for (const char* value : {"true", "01", " 1", ""}) {
    SCOPED_TRACE(std::string("VEXLO_DISABLE_SINGLE_INSTANCE=[") + value + "]");
    Program other(std::string("other") + value, {{"VEXLO_DISABLE_SINGLE_INSTANCE", value}});
    auto code = other.wait_exit();
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 0);
    EXPECT_TRUE(other.event("second-instance"));
  }
  guarded.terminate();
  unguarded.terminate();
  expect_clean_end(guarded);
  expect_clean_end(unguarded);
}

// A settings file the program cannot read: the recovery state, told to the
// user (which file, why) in a notification; no shortcut is registered and
// the tray shows none; the file stays byte for byte as it was.
TEST(AppShell, RecoveryModeExplainsItselfAndLeavesTheFileAlone) {
  struct Case {
    const char* name;
    std::string content;
    const char* cause;
  };
  const std::string valid_start = R"({"version":1,"shortcut":"Ctrl+Shift+O")";
  const std::vector<Case> cases = {
      {"garbage", "{ this is not json", "not-json"},
      {"truncated", valid_start, "not-json"},
      {"huge", std::string(10u << 20, ' ') + "{}", "too-large"},
      {"mistyped", R"({"shortcut": 5})", "wrong-content"},
  };
  vexlo::test::NotificationBus bus;
  ASSERT_TRUE(bus.ok()) << "no private session bus with a notification service";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path config = tmp() / (std::string("recovery-config-") + c.name);
    fs::create_directories(config / "vexlo");
    const fs::path file = config / "vexlo" / "settings.json";
    std::ofstream(file, std::ios::binary) << c.content;
    const std::string digest_before = sha256_file(file);
    const std::size_t notices_before = bus.notices().size();
    Program program(std::string("recovery-") + c.name,
                    {{"XDG_CONFIG_HOME", config.string()}, {"VEXLO_DISABLE_SINGLE_INSTANCE", "1"},
                     {"DBUS_SESSION_BUS_ADDRESS", bus.address()}, {"LANGUAGE", "en"}, {"LANG", "en_US.UTF-8"}});
    auto setup = program.wait_event("setup-complete");
    ASSERT_TRUE(setup) << program.stderr_text();
    EXPECT_EQ((*setup)["data"]["recoveryMode"], true);
    EXPECT_EQ((*setup)["data"]["globalShortcuts"], false) << "no shortcut is registered in the recovery state";
    EXPECT_EQ((*setup)["data"]["trayShortcuts"], 0) << "the tray shows no shortcut that does not work";
    auto recovery = program.event("preferences-recovery");
    ASSERT_TRUE(recovery);
    EXPECT_EQ((*recovery)["data"]["file"], file.string());
    EXPECT_EQ((*recovery)["data"]["cause"], c.cause);

    const std::string line = "Preferences require recovery; original files are protected from writes";
    EXPECT_NE(program.stderr_text().find(line + "\n"), std::string::npos);
    EXPECT_TRUE(wait_viewable("main", true));
    for (const auto& label : kQuickWindows) EXPECT_FALSE(program_window(label)) << label;

    std::vector<vexlo::test::Notice> notices;
    const auto end = std::chrono::steady_clock::now() + 20s;
    while ((notices = bus.notices()).size() == notices_before && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(50ms);
    ASSERT_GT(notices.size(), notices_before) << "no notification reached the notification service";
    const std::string body = notices.back().body;
    EXPECT_NE(body.find(file.string()), std::string::npos) << body;
    EXPECT_NE(body.find("without global shortcuts"), std::string::npos) << body;
    program.terminate();
    expect_clean_end(program);
    EXPECT_EQ(sha256_file(file), digest_before) << "the original stays untouched";
  }
}

TEST(AppShell, TakenShortcutShowsTheSettingsAndStartsAnyway) {
  // Another program holds Control+PrintScreen (the default screenshot
  // shortcut) before the program starts.
  Display* d = XOpenDisplay(nullptr);
  ASSERT_NE(d, nullptr);
  const Window root = DefaultRootWindow(d);
  const int keycode = XKeysymToKeycode(d, XStringToKeysym("Print"));
  ASSERT_NE(keycode, 0);
  for (unsigned lock : {0u, static_cast<unsigned>(LockMask), static_cast<unsigned>(Mod2Mask),
                        static_cast<unsigned>(LockMask | Mod2Mask)})
    XGrabKey(d, keycode, ControlMask | lock, root, True, GrabModeAsync, GrabModeAsync);
  XSync(d, False);

  Program program("taken", {{"VEXLO_DISABLE_SINGLE_INSTANCE", "1"}});
  auto setup = program.wait_event("setup-complete");
  ASSERT_TRUE(setup) << program.stderr_text();
  EXPECT_TRUE(wait_viewable("main", true)) << "the settings window tells the user";
  EXPECT_TRUE(wait_exists("quick-overlay")) << "start-up went on";
  XCloseDisplay(d);
  program.terminate();
  expect_clean_end(program);
}

TEST(AppShell, EditorAtStartOnlyForExactlyOne) {
  {
    Program program("nle-yes", {{"VEXLO_DISABLE_SINGLE_INSTANCE", "1"}, {"VEXLO_OPEN_NLE", "yes"}});
    ASSERT_TRUE(program.wait_event("setup-complete")) << program.stderr_text();
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(program_window("nle-editor"));
    program.terminate();
    expect_clean_end(program);
  }
  Program program("nle", {{"VEXLO_DISABLE_SINGLE_INSTANCE", "1"}, {"VEXLO_OPEN_NLE", "1"},
                          {"VEXLO_NLE_PROJECT", "/tmp/Some Project.vexlo"}});
  ASSERT_TRUE(program.wait_event("setup-complete")) << program.stderr_text();
  ASSERT_TRUE(wait_viewable("nle-editor", true));
  EXPECT_EQ(title_of("nle-editor"), "Vexlo NLE");
  // The editor, too, hides on close.
  auto editor = program_window("nle-editor");
  ASSERT_TRUE(editor);
  EXPECT_EQ(size_of(editor->id), "1440x900");
  ASSERT_TRUE(vexlo::test::request_close(editor->id));
  EXPECT_TRUE(wait_viewable("nle-editor", false));
  EXPECT_TRUE(program.running());
  program.terminate();
  expect_clean_end(program);
}

TEST(AppShell, FailedSetupEndsWith101) {
  // The tray's icon cannot be written: the data folder holds a file where
  // the icon's folder should be.
  Program program("failing", {{"VEXLO_DISABLE_SINGLE_INSTANCE", "1"}}, [](const fs::path& data_home) {
    fs::create_directories(data_home / "vexlo");
    std::ofstream(data_home / "vexlo" / "tray") << "not a folder";
  });
  auto code = program.wait_exit();
  ASSERT_TRUE(code);
  EXPECT_EQ(*code, 101);
  const std::string err = program.stderr_text();
  EXPECT_NE(err.find("Failed to setup app: "), std::string::npos) << err;
  bool recorded = false;
  for (auto& e : program.events())
    recorded |= e["event"] == "stderr" && e["data"]["message"].get<std::string>().rfind("Failed to setup app: ", 0) == 0;
  EXPECT_TRUE(recorded);
  EXPECT_FALSE(program.event("setup-complete"));
}

}  // namespace
