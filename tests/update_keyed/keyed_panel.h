#pragma once
// The settings window's updater panel as the keyed tests press it: the
// window opened by a second start, the General tab clicked, the panel's
// button of the moment reached with Tab and pressed with Return, and the
// screen kept at each step.
//
// VEXLO_UPDATER_SHOTS names a folder for screenshots of each step. The
// includer brings the X headers (with XTest), ../capture/program_fixture.h
// and keyed_installer.h first.
#include <set>
#include <string>

namespace vexlo::test {

inline void shot(const std::string& name) {
  if (const char* folder = std::getenv("VEXLO_UPDATER_SHOTS"))
    run("import -window root " + quote(std::string(folder) + "/" + name + ".png") + " 2>/dev/null");
}

// The main window, activated by the window manager for the keys to come.
inline std::string main_window() {
  std::string id = run("xdotool search --onlyvisible --classname '^main$' 2>/dev/null | head -1");
  while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
  return id;
}

// The window shows a page, not a blank surface: colours of more than a
// handful of kinds on a grid over it.
inline bool painted(Display* d, const std::string& window) {
  const ::Window w = static_cast<::Window>(std::stoul(window));
  XWindowAttributes a{};
  if (!XGetWindowAttributes(d, w, &a) || a.map_state != IsViewable) return false;
  XImage* image = XGetImage(d, w, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
  if (!image) return false;
  std::set<unsigned long> colours;
  for (int y = 0; y < a.height; y += 16)
    for (int x = 0; x < a.width; x += 16) colours.insert(XGetPixel(image, x, y));
  XDestroyImage(image);
  return colours.size() > 8;
}

// Keys as a hand presses them, through XTest.
inline void keys(Display* d, std::initializer_list<KeySym> chord) {
  for (KeySym k : chord) XTestFakeKeyEvent(d, XKeysymToKeycode(d, k), True, 0);
  for (auto it = std::rbegin(chord); it != std::rend(chord); ++it) XTestFakeKeyEvent(d, XKeysymToKeycode(d, *it), False, 0);
  XSync(d, False);
  std::this_thread::sleep_for(60ms);
}

// The sidebar's "General" tab, where the window's own layout puts it (the
// sidebar keeps its place whatever the window's size).
inline void open_general(const std::string& window) {
  run("xdotool windowactivate --sync " + window + " 2>/dev/null");
  run("xdotool mousemove --window " + window + " 77 121 click 1");
  // The page switches panels on its own turn, as a hand would wait to see it.
  std::this_thread::sleep_for(700ms);
}

// From the General tab, past the sidebar's toggle, the language, the theme,
// the four switches and the integration, the ninth Tab reaches the
// updater's button of the moment, which Return presses.
inline void press_updater_button(Display* d, const std::string& window, const std::string& step) {
  open_general(window);
  for (int i = 0; i < 9; ++i) keys(d, {XK_Tab});
  std::this_thread::sleep_for(300ms);
  shot(step + "-focused");
  keys(d, {XK_Return});
}

// The settings window, opened by a second start of `program` as the user
// would, once its page has painted; empty when it never showed.
inline std::string open_settings(Display* d, const fs::path& program) {
  std::string window;
  if (!wait_for([&] {
        run("timeout 60 " + quote(program.string()) + " 2>/dev/null");
        if (!second_start_shows("main")) return false;
        window = main_window();
        return !window.empty();
      }, 60s))
    return "";
  if (!wait_for([&] { return painted(d, window); }, 60s)) return "";
  std::this_thread::sleep_for(1000ms);  // the panel has read the state once
  return window;
}

// The General panel scrolled to its end, where the updater panel is.
inline void show_updater(const std::string& window, const std::string& name) {
  open_general(window);
  run("xdotool mousemove --window " + window + " 700 400 click --repeat 10 5");
  std::this_thread::sleep_for(500ms);
  shot(name);
}

// Build "b" as the installer started it: no child of ours, so it is ended
// when the test's scope ends.
struct RestartedProgram {
  fs::path pid_file;
  ~RestartedProgram() { end_restarted(pid_file); }
};

// The installer ran, and build "b", started from `install`, is the carried
// program and has settled with nothing newer offered.
inline void expect_next_build_settled(const fs::path& install, const std::string& carried) {
  ASSERT_TRUE(wait_for([&] {
    return fs::exists(install / "restarted.pid") && !keyed::read_file(install / "restarted.pid").empty();
  }, 120s)) << "the installer never ran";
  const auto settled = keyed_questions::wait_download_state("noUpdate", 90s);
  ASSERT_TRUE(settled && settled->value("state", "") == "noUpdate")
      << (settled ? settled->dump() : "no answer") << "\n" << keyed::read_file(install / "restarted.log");
  EXPECT_EQ(keyed::read_file(install / "vexlo-version"), std::string(keyed::kNextVersion) + "\n");
  EXPECT_EQ(sha256_hex(keyed::read_file(install / "vexlo")), carried);
}

}  // namespace vexlo::test
