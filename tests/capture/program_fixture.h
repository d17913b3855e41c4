#pragma once
// The real program under test on a real X server: start and stop it, find
// its windows by label, wait for conditions, run shell commands, read
// back what its log said.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// The includer brings Xlib and Xutil (and settles the name Status) first.

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <string>
#include <thread>

extern char** environ;

namespace vexlo::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A top-level window whose WM_CLASS names that label, and whether it is mapped.
struct Found {
  bool exists = false;
  bool viewable = false;
};

// The program maps and destroys its windows while we walk the tree; a window
// gone between listing and asking is expected, and Xlib's default handler
// would end the test for it.
inline int ignore_vanished_windows(Display*, XErrorEvent* e) {
  if (e->error_code == BadWindow || e->error_code == BadDrawable) return 0;
  char text[256];
  XGetErrorText(e->display, e->error_code, text, sizeof text);
  std::fprintf(stderr, "X error: %s (request %d)\n", text, e->request_code);
  std::abort();
}

// A window of that instance name with its place on the root.
struct PlacedWindow {
  ::Window id = 0;
  bool viewable = false;
  int x = 0, y = 0, width = 0, height = 0;
};

// The first window below `w` whose instance name is `label`, with where it is.
inline PlacedWindow placed_window(Display* d, ::Window w, const std::string& label) {
  XSetErrorHandler(ignore_vanished_windows);
  XClassHint hint{};
  if (XGetClassHint(d, w, &hint)) {
    const bool match = hint.res_name && label == hint.res_name;
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
    if (match) {
      PlacedWindow p;
      p.id = w;
      XWindowAttributes a{};
      if (!XGetWindowAttributes(d, w, &a)) return {};
      p.viewable = a.map_state == IsViewable;
      ::Window child;
      XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &p.x, &p.y, &child);
      p.width = a.width;
      p.height = a.height;
      return p;
    }
  }
  PlacedWindow found;
  ::Window root, parent, *children = nullptr;
  unsigned n = 0;
  if (XQueryTree(d, w, &root, &parent, &children, &n)) {
    for (unsigned i = 0; i < n && !found.id; ++i) found = placed_window(d, children[i], label);
    if (children) XFree(children);
  }
  return found;
}

inline Found find_window(Display* d, ::Window w, const std::string& label) {
  XSetErrorHandler(ignore_vanished_windows);
  XClassHint hint{};
  Found found;
  if (XGetClassHint(d, w, &hint)) {
    const bool match = hint.res_name && label == hint.res_name;
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
    if (match) {
      XWindowAttributes a{};
      found.exists = true;
      found.viewable = XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable;
      return found;
    }
  }
  ::Window root, parent, *children = nullptr;
  unsigned n = 0;
  if (XQueryTree(d, w, &root, &parent, &children, &n)) {
    for (unsigned i = 0; i < n && !found.exists; ++i) found = find_window(d, children[i], label);
    if (children) XFree(children);
  }
  return found;
}

// The first viewable window wider than `min_width` whose instance name is
// `name`, searched in this process: a window that vanishes during the walk
// is passed over, where a search by xdotool dies of it and reports nothing,
// which read as a dialog closed that was still open.
inline ::Window viewable_window_named(Display* d, ::Window w, const std::string& name, int min_width) {
  XSetErrorHandler(ignore_vanished_windows);
  XClassHint hint{};
  if (XGetClassHint(d, w, &hint)) {
    const bool match = hint.res_name && name == hint.res_name;
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
    XWindowAttributes a{};
    if (match && XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable && a.width > min_width) return w;
  }
  ::Window root, parent, *children = nullptr, found = 0;
  unsigned n = 0;
  if (XQueryTree(d, w, &root, &parent, &children, &n)) {
    for (unsigned i = 0; i < n && found == 0; ++i) found = viewable_window_named(d, children[i], name, min_width);
    if (children) XFree(children);
  }
  return found;
}

template <class F>
bool wait_for(F condition, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return condition();
}

inline std::string run(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[65536];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

// The last `count` lines of a file that hold `word` in any case (every
// line for an empty word), each cut to 400 bytes: what a program's log
// said when a wait for its work failed, the lines that tell a stall from a
// refusal.
inline std::string last_lines(const fs::path& file, const std::string& word = "", std::size_t count = 40) {
  const auto lower = [](std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
  };
  const std::string wanted = lower(word);
  std::deque<std::string> kept;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    if (!wanted.empty() && lower(line).find(wanted) == std::string::npos) continue;
    kept.push_back(line.substr(0, 400));
    if (kept.size() > count) kept.pop_front();
  }
  std::string text;
  for (const std::string& line : kept) text += line + "\n";
  return text;
}

class Program {
 public:
  // `program`: another build of the program (a keyed test build, say);
  // empty runs the build directory's own.
  explicit Program(const fs::path& log, std::string program = "") {
    if (program.empty()) program = std::string(std::getenv("VEXLO_BUILD_DIR")) + "/vexlo";
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    ok_ = ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Program() {
    if (!ok_) return;
    kill(pid_, SIGTERM);
    for (int i = 0; i < 100; ++i) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) return;
      std::this_thread::sleep_for(50ms);
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  bool ok() const { return ok_; }
  pid_t pid() const { return pid_; }
  // The program's own end, waited for up to `limit`: its wait status, none
  // while it still runs.
  std::optional<int> wait_exit(std::chrono::milliseconds limit) {
    if (!ok_) return std::nullopt;
    const auto until = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (waitpid(pid_, &status, WNOHANG) != pid_) {
      if (std::chrono::steady_clock::now() >= until) return std::nullopt;
      std::this_thread::sleep_for(20ms);
    }
    ok_ = false;
    return status;
  }
  // Ends the program as a crash would: no handler, no clean-up.
  void kill_hard() {
    if (!ok_) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    ok_ = false;
  }

 private:
  pid_t pid_ = -1;
  bool ok_ = false;
};

// The file the program's stderr goes to, in the test's folder; the
// single-instance guard is turned off so the program starts beside any other.
inline fs::path program_log(const std::string& name = "vexlo.stderr") {
  setenv("VEXLO_DISABLE_SINGLE_INSTANCE", "1", 1);
  return fs::path(std::getenv("VEXLO_TEST_TMP")) / name;
}

// Whether the program built its capture overlay; then a moment more, as the
// shortcut's grab is in place only once setup has ended.
inline bool overlay_built(Display* d) {
  if (!wait_for([&] { return find_window(d, DefaultRootWindow(d), "overlay-0").exists; }, 60s)) return false;
  std::this_thread::sleep_for(1500ms);
  return true;
}

// Presses the chord (keys down in order, up in reverse) until the window with
// that label is shown; the program's grab may need a moment after start-up.
// Needs XTest, which the includer brings.
inline bool press_until_shown(Display* d, std::initializer_list<KeySym> chord, const std::string& label) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    for (KeySym k : chord) XTestFakeKeyEvent(d, XKeysymToKeycode(d, k), True, 0);
    for (auto it = std::rbegin(chord); it != std::rend(chord); ++it)
      XTestFakeKeyEvent(d, XKeysymToKeycode(d, *it), False, 0);
    XSync(d, False);
    if (wait_for([&] { return find_window(d, DefaultRootWindow(d), label).viewable; }, 10s)) return true;
  }
  return false;
}

// A left-button drag from (x0, y0) to (x1, y1) in ten steps.
inline void drag(Display* d, int x0, int y0, int x1, int y1) {
  XTestFakeMotionEvent(d, -1, x0, y0, 0);
  XSync(d, False);
  std::this_thread::sleep_for(100ms);
  XTestFakeButtonEvent(d, 1, True, 0);
  for (int i = 1; i <= 10; ++i) {
    XTestFakeMotionEvent(d, -1, x0 + (x1 - x0) * i / 10, y0 + (y1 - y0) * i / 10, 0);
    XSync(d, False);
    std::this_thread::sleep_for(20ms);
  }
  XTestFakeButtonEvent(d, 1, False, 0);
  XSync(d, False);
}

}  // namespace vexlo::test
