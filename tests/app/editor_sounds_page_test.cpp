// A sound effect from the sound library under the media bin, in the real
// program under a window manager, driven with xdotool as a user would: in
// a saved montage of a recording with silent sound, the playhead moved to
// two seconds with the arrow keys and the "pop" effect's + pressed; the
// montage exported through the dialog carries the effect's sound in its
// window and silence elsewhere, as FFmpeg measures it.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <algorithm>

#include <fstream>
#include <functional>
#include <sstream>

#include "../capture/program_fixture.h"
#include "../capture/x11_fixture.h"
#include "../capture/overlay_probe.h"
#include "../app/empty_montage.h"
#include "../app/program_agent.h"

namespace vexlo::test {
namespace {

using nlohmann::json;

fs::path tmp() { return fs::path(std::getenv("VEXLO_TEST_TMP")); }
fs::path build_dir() { return fs::path(std::getenv("VEXLO_BUILD_DIR")); }
void xdo(const std::string& args) { run("xdotool " + args + " 2>/dev/null"); }
void key(const std::string& keys) { xdo("key --clearmodifiers " + keys); }

int journal_lines(const fs::path& p) {
  std::ifstream in(p / "recovery" / "journal.jsonl");
  int n = 0;
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) ++n;
  return n;
}

class SoundsPage : public ::testing::Test {
 protected:
  void SetUp() override {
    keep_display_alive();
    d_ = XOpenDisplay(nullptr);
    ASSERT_TRUE(d_);
    XSetErrorHandler(ignore_vanished_windows);
    XAutoRepeatOff(d_);
    XSync(d_, False);
    setenv("VEXLO_OPEN_NLE", "1", 1);
  }
  void TearDown() override {
    if (d_) XCloseDisplay(d_);
  }

  bool editor_shown() {
    return wait_for(
        [&] {
          editor_ = static_cast<::Window>(std::strtoul(
              run("xdotool search --onlyvisible --classname '^nle-editor$' | head -1").c_str(), nullptr, 10));
          return editor_ != 0;
        },
        90s);
  }

  void click(int x, int y) {
    xdo("mousemove --window " + std::to_string(editor_) + " " + std::to_string(x) + " " + std::to_string(y) +
        " sleep 0.1 click 1");
  }

  ::Window chooser() { return viewable_window_named(d_, DefaultRootWindow(d_), "vexlo", 200); }

  // The toolkit's chooser opened by `open`, the path typed and accepted;
  // tried again like a user when a loaded machine drops the keys.
  bool answer_chooser(const std::function<void()>& open, const fs::path& path) {
    for (int attempt = 0; attempt < 3; ++attempt) {
      open();
      ::Window dialog = 0;
      if (!wait_for([&] { return (dialog = chooser()) != 0; }, 15s)) continue;
      std::this_thread::sleep_for(1s);
      xdo("windowfocus " + std::to_string(dialog));
      key("ctrl+l");
      std::this_thread::sleep_for(300ms);
      key("ctrl+a");
      xdo("type --delay 30 '" + path.string() + "'");
      std::this_thread::sleep_for(500ms);
      bool accepted = false;
      for (int press = 0; press < 3 && !accepted; ++press) {
        key("Return");
        accepted = wait_for([&] { return chooser() == 0; }, 3s);
      }
      for (int press = 0; press < 5 && chooser() != 0; ++press) {
        key("Escape");
        wait_for([&] { return chooser() == 0; }, 2s);
      }
      if (accepted) return true;
    }
    return false;
  }

  // The window as shown now: kept as a PNG among the build's test shots
  // for a person to look at, and read by the OCR engine.
  std::string shot(const std::string& name) {
    const fs::path folder = build_dir() / "test-shots" / "editor-sounds";
    fs::create_directories(folder);
    const fs::path png = folder / (name + ".png");
    run("import -window " + std::to_string(editor_) + " '" + png.string() + "' 2>/dev/null");
    return run(build_dir().string() + "/vexlo-ocr '" + png.string() + "' 2>/dev/null");
  }

  bool window_says(const std::string& phrase, const std::string& name, std::string& seen) {
    return wait_for(
        [&] {
          seen = shot(name);
          std::replace(seen.begin(), seen.end(), '\n', ' ');
          return seen.find(phrase) != std::string::npos;
        },
        60s);
  }

  Display* d_ = nullptr;
  ::Window editor_ = 0;
};

// The RMS level in dB of the export's sound from `at` for `length` seconds.
double rms_db(const fs::path& file, double at, double length) {
  const std::string out = run("ffmpeg -nostdin -v info -ss " + std::to_string(at) + " -t " + std::to_string(length) +
                              " -i '" + file.string() + "' -vn -af astats=measure_overall=RMS_level:measure_perchannel=none"
                              " -f null - 2>&1 | grep 'RMS level dB' | tail -1");
  const auto colon = out.rfind(':');
  if (colon == std::string::npos) return 0;
  const std::string value = out.substr(colon + 1);
  return value.find("inf") != std::string::npos ? -1000 : std::stod(value);
}

TEST_F(SoundsPage, PlacedEffectIsHeardInTheExport) {
  // The "pop" effect's + under the media bin, and the export dialog's
  // Choose… and Export in the 1440×900 window.
  constexpr int pop_x = 216, pop_y = 249;
  WindowManager wm;
  ASSERT_TRUE(wm.wait_running(d_)) << "openbox did not start";
  const fs::path p = tmp() / "Film.vexlo";
  ASSERT_NE(devtool("nle_create_project", std::string(R"({"projectPath":")") + p.string() +
                                              R"(","document":)" + kEmptyMontage + "}")
                .find("\"projectPath\""),
            std::string::npos);
  const fs::path recording = tmp() / "quiet.mp4";
  run("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=1280x720:rate=30:duration=6 -f lavfi -i "
      "anullsrc=r=48000:cl=stereo -t 6 -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -shortest '" +
      recording.string() + "'");
  ASSERT_TRUE(fs::exists(recording));

  setenv("VEXLO_NLE_PROJECT", p.c_str(), 1);
  Program program(tmp() / "program.log");
  unsetenv("VEXLO_NLE_PROJECT");
  ASSERT_TRUE(program.ok());
  ASSERT_TRUE(editor_shown()) << "the editor window never showed";
  ASSERT_TRUE(answer_chooser([&] { click(189, 67); }, recording)) << "the media chooser never took the recording";
  ASSERT_TRUE(wait_for([&] { return journal_lines(p) == 1; }, 60s)) << "the import was not journalled";

  // Two seconds on: sixty presses of → from the start, the clock says so.
  std::string seen;
  for (int attempt = 0; attempt < 3 && seen.find("0:02.00 /") == std::string::npos; ++attempt) {
    xdo("windowfocus " + std::to_string(editor_));
    click(700, 850);
    std::string keys = "Home";
    for (int i = 0; i < 60; ++i) keys += " Right";
    key(keys);
    window_says("0:02.00 /", "playhead", seen);
  }
  ASSERT_NE(seen.find("0:02.00 /"), std::string::npos) << seen;
  for (int attempt = 0; attempt < 3 && journal_lines(p) == 1; ++attempt) {
    click(pop_x, pop_y);
    wait_for([&] { return journal_lines(p) == 2; }, 30s);
  }
  shot("placed");
  ASSERT_EQ(journal_lines(p), 2) << "the effect was not placed";

  const fs::path out = tmp() / "with-pop.mp4";
  ASSERT_TRUE(answer_chooser(
      [&] {
        click(1394, 22);
        std::this_thread::sleep_for(500ms);
        click(849, 519);
      },
      out))
      << "the export chooser never took the file";
  click(896, 592);
  ASSERT_TRUE(wait_for([&] { return fs::exists(out); }, 240s)) << "the export never finished";
  shot("exported");
  const double pop = rms_db(out, 2.0, 0.15), before = rms_db(out, 0.5, 1.0), after = rms_db(out, 3.5, 1.0);
  std::fprintf(stderr, "RMS: pop window %.1f dB, before %.1f dB, after %.1f dB\n", pop, before, after);
  EXPECT_GT(pop, -40.0);
  EXPECT_LT(before, -80.0);
  EXPECT_LT(after, -80.0);
}

}  // namespace
}  // namespace vexlo::test
