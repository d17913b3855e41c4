#pragma once
// The timeline editor's window in the real program, as the page tests drive
// it with xdotool: the display, the window, clicks at the page's fixed
// layout, the toolkit's file chooser, and the window's text as the OCR
// engine reads it. The includer brings the X headers, program_fixture.h and
// x11_fixture.h first.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "file_chooser_answer.h"
#include "program_agent.h"
#include "screen_text.h"

namespace vexlo::test {

inline fs::path tmp() { return fs::path(std::getenv("VEXLO_TEST_TMP")); }
inline fs::path build_dir() { return fs::path(std::getenv("VEXLO_BUILD_DIR")); }
inline void xdo(const std::string& args) { run("xdotool " + args + " 2>/dev/null"); }
inline void key(const std::string& keys) { xdo("key --clearmodifiers " + keys); }

// A line on standard error with the seconds since the test program began,
// so a run's log shows where its time went.
inline void note(const std::string& what) {
  static const auto start = std::chrono::steady_clock::now();
  const std::chrono::duration<double> since = std::chrono::steady_clock::now() - start;
  std::fprintf(stderr, "[%7.1f s] %s\n", since.count(), what.c_str());
}

inline std::string read_text(const fs::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The lines of a package's recovery journal: one for each edit.
inline int journal_lines(const fs::path& package) {
  std::ifstream in(package / "recovery" / "journal.jsonl");
  int n = 0;
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) ++n;
  return n;
}

// What the program said of an export that never wrote its file, for the
// failure's message: its log's export lines and last lines (`log` is its
// standard error), and the end of each export's own diagnostics file in its
// log folder (the job's states and its encoder's lines). A stall shows as
// a job that stopped moving, a refusal as a start that never came to a job.
inline std::string export_report(const fs::path& log) {
  std::string text = "the program's export lines:\n" + last_lines(log, "export") + "the end of its log:\n" +
                     last_lines(log, "", 30);
  const char* data = std::getenv("XDG_DATA_HOME");
  if (!data) return text;
  std::error_code ec;
  for (fs::directory_iterator it(fs::path(data) / "vexlo" / "logs" / "exports", ec), end; !ec && it != end;
       it.increment(ec))
    text += "the end of " + it->path().filename().string() + ":\n" + last_lines(it->path(), "", 20);
  return text;
}

// The counter recording a test asks for: its length, its lines (16:9) and
// its frames a second.
struct CounterRecording {
  int seconds = 10;
  int height = 1080;
  int fps = 30;
};

// The counter recording the build draws once for the tests that ask for the
// usual one (tests/app/CMakeLists.txt), where a build drew it.
inline fs::path built_counter_recording(const CounterRecording& counter) {
  return build_dir() / "test-media" /
         ("counter-" + std::to_string(counter.height) + "p-" + std::to_string(counter.seconds) + "s-" +
          std::to_string(counter.fps) + "fps.mp4");
}

// A recording with a 440 Hz tone and a large frame counter (from 0) burnt
// in, for checks that read the frame shown; the counter keeps its share of
// the picture at every size. The one the build drew is copied: every case
// of every window test would otherwise encode the same ten seconds again.
inline void make_counter_recording(const fs::path& out, const CounterRecording& counter = {}) {
  std::error_code ec;
  if (fs::copy_file(built_counter_recording(counter), out, fs::copy_options::overwrite_existing, ec)) return;
  run("bash '" + (fs::path(std::getenv("VEXLO_SOURCE_DIR")) / "tests" / "app" / "counter_recording.sh").string() +
      "' '" + out.string() + "' " + std::to_string(counter.seconds) + " " + std::to_string(counter.height) + " " +
      std::to_string(counter.fps));
}

// A saved package at `package` holding an empty montage, made by the
// program's own command; its sequence 1920×1080 at 30 frames a second
// unless asked otherwise.
inline bool create_empty_project(const fs::path& package, int width = 1920, int height = 1080, int fps = 30) {
  return devtool("nle_create_project", std::string(R"({"projectPath":")") + package.string() +
                                           R"(","document":)" + empty_montage(width, height, fps) + "}")
             .find("\"projectPath\"") != std::string::npos;
}

class EditorWindowTest : public ::testing::Test {
 protected:
  // `shots`: the folder under the build's test-shots where the window's
  // pictures are kept for a person to look at; `chooser_name`: the instance
  // name the toolkit gives the chooser (the program's file name).
  explicit EditorWindowTest(std::string shots, std::string chooser_name = "vexlo")
      : shots_(std::move(shots)), chooser_name_(std::move(chooser_name)) {}

  void SetUp() override {
    keep_display_alive();
    d_ = XOpenDisplay(nullptr);
    ASSERT_TRUE(d_);
    XSetErrorHandler(ignore_vanished_windows);
    // A key tool descheduled between a press and its release on a loaded
    // machine would let the server repeat the key.
    XAutoRepeatOff(d_);
    XSync(d_, False);
    setenv("VEXLO_OPEN_NLE", "1", 1);
  }
  void TearDown() override {
    if (d_) XCloseDisplay(d_);
  }

  bool editor_shown() {
    const bool shown = wait_for(
        [&] {
          editor_ = static_cast<::Window>(std::strtoul(
              run("xdotool search --onlyvisible --classname '^nle-editor$' | head -1").c_str(), nullptr, 10));
          return editor_ != 0;
        },
        std::chrono::seconds(90));
    note(shown ? "the editor window shows" : "no editor window");
    return shown;
  }

  // Window-relative clicks: the page lays the editor out the same on every run.
  void click(int x, int y) {
    xdo("mousemove --window " + std::to_string(editor_) + " " + std::to_string(x) + " " + std::to_string(y) +
        " sleep 0.1 click 1");
  }
  // Two clicks 40 ms apart, a double click's pace.
  void double_click(int x, int y) {
    xdo("mousemove --window " + std::to_string(editor_) + " " + std::to_string(x) + " " + std::to_string(y) +
        " sleep 0.1 click --repeat 2 --delay 40 1");
  }
  // A click whose press is held `held` seconds before the release, as an
  // unhurried person's: whatever the page draws in between, it must land.
  void held_click(int x, int y, double held) {
    xdo("mousemove --window " + std::to_string(editor_) + " " + std::to_string(x) + " " + std::to_string(y) +
        " sleep 0.1 mousedown 1 sleep " + std::to_string(held) + " mouseup 1");
  }

  ::Window chooser() { return viewable_window_named(d_, DefaultRootWindow(d_), chooser_name_, 200); }

  // The toolkit's chooser opened by `open`, the path typed and accepted
  // (for a folder, `folder`, typed from the home folder).
  bool answer_chooser(const std::function<void()>& open, const fs::path& path, bool folder = false) {
    return answer_file_chooser(open, [&] { return chooser(); }, path, folder);
  }

  // The whole window as shown now, kept as a PNG among the build's test
  // shots for a person to look at.
  void keep_png(const std::string& name) {
    if (const std::optional<Grab> grab = grab_window(d_, editor_, 0, 0, 0, 0)) write_image(*grab, shots() / (name + ".png"));
  }

  // The text the OCR engine reads in a rectangle of the window as shown
  // now (0 wide or high: the whole window), its picture written as `name`.
  std::string region_text(int x0, int y0, int w, int h, const std::string& name) {
    return screen_text().read({editor_, x0, y0, w, h}, tmp() / (name + ".ppm"));
  }

  // Clicks the text `label` where the OCR engine comes to read it in the
  // window within a minute; false when it never shows it.
  bool click_text(const std::string& label, const std::string& name) {
    return screen_text().until(
        [&] {
          const std::optional<LabelPoint> at = label_point(editor_, label, shots() / (name + ".png"));
          if (at) click(at->x, at->y);
          return at.has_value();
        },
        std::chrono::seconds(60));
  }

  // The window as shown now: kept as a PNG among the build's test shots,
  // and read by the OCR engine.
  std::string shot(const std::string& name) { return screen_text().read({editor_}, shots() / (name + ".png")); }

  // Whether the window comes to show `phrase` within a minute; `seen` is
  // the last text read.
  bool window_says(const std::string& phrase, const std::string& name, std::string& seen) {
    return comes_to_say([&] { return shot(name); }, phrase, seen);
  }

  // Whether the side panel (the inspector and the tabs beside it) comes to
  // show `phrase` within a minute; `seen` is the last text read. Its words
  // are all a check of the panel reads: the engine's time grows with the
  // picture, and the panel is a ninth of the window.
  bool side_panel_says(const std::string& phrase, const std::string& name, std::string& seen) {
    return comes_to_say([&] { return side_panel_shot(name); }, phrase, seen);
  }

  // Whether `read` comes to give text holding `phrase` within a minute;
  // `seen` is the last text read, its lines joined by spaces.
  template <typename Read>
  bool comes_to_say(Read read, const std::string& phrase, std::string& seen) {
    return screen_text().until(
        [&] {
          seen = read();
          std::replace(seen.begin(), seen.end(), '\n', ' ');
          return seen.find(phrase) != std::string::npos;
        },
        std::chrono::seconds(60));
  }

  // The side panel as shown now: kept as a PNG among the build's test
  // shots, and read by the OCR engine.
  std::string side_panel_shot(const std::string& name) {
    return screen_text().read({editor_, kSidePanel.x, kSidePanel.y, kSidePanel.w, kSidePanel.h}, shots() / (name + ".png"));
  }

  // Whether the page has drawn the timeline and the inspector's prompt: the
  // window shows before its page has built, and a click on a clip then
  // selects nothing (a test would wait out a minute for the inspector's
  // words and click again).
  bool page_drawn(std::string& seen) { return side_panel_says("Select a clip", "loaded", seen); }

  // The program started on the package `project`, kept in `program` for the
  // test, until its editor window shows and its page is drawn. Called in
  // ASSERT_NO_FATAL_FAILURE; `seen` holds what the window said.
  void open_editor_on(const fs::path& project, std::optional<Program>& program, std::string& seen) {
    ASSERT_NO_FATAL_FAILURE(start_editor_on(project, program, tmp() / "program.log"));
    ASSERT_TRUE(page_drawn(seen)) << seen;
  }

  // The program started on the package `project`, kept in `program` for
  // the test, until its editor window shows (its page may still be
  // building). `log` takes its standard error; `build` names another build
  // of it (empty: the build directory's own). The package's variable holds
  // for this start alone. Called in ASSERT_NO_FATAL_FAILURE.
  void start_editor_on(const fs::path& project, std::optional<Program>& program, const fs::path& log,
                       const std::string& build = "") {
    setenv("VEXLO_NLE_PROJECT", project.c_str(), 1);
    program.emplace(log, build);
    unsetenv("VEXLO_NLE_PROJECT");
    ASSERT_TRUE(program->ok());
    ASSERT_TRUE(editor_shown()) << "the editor window never showed";
  }

  // start_editor_on with the agent's bridge on for the start; then `agent`,
  // where given, connected to it. Called in ASSERT_NO_FATAL_FAILURE.
  void open_bridged_editor_on(const fs::path& project, std::optional<Program>& program, const fs::path& log,
                              Bridge* agent, const std::string& build = "") {
    setenv("VEXLO_AGENT_BRIDGE", "1", 1);
    start_editor_on(project, program, log, build);
    unsetenv("VEXLO_AGENT_BRIDGE");
    if (HasFatalFailure() || !agent) return;
    ASSERT_TRUE(agent->connect_from_session_file()) << "no agent bridge";
  }

  Display* d_ = nullptr;
  ::Window editor_ = 0;

 private:
  // The side panel of the 1440×900 window, its tab row to the foot of the
  // preview's column, as the page lays it out.
  struct Rect {
    int x, y, w, h;
  };
  static constexpr Rect kSidePanel{1156, 44, 284, 514};

  fs::path shots() const {
    const fs::path folder = build_dir() / "test-shots" / shots_;
    fs::create_directories(folder);
    return folder;
  }

  std::string shots_;
  std::string chooser_name_;
};

}  // namespace vexlo::test
