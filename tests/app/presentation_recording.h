#pragma once
// A presentation recording made by the real program as a person makes one,
// and the editor opened on it from the settings window's Gallery: the
// desktop shows a picture of its own (the root window's background, as a
// wallpaper sets it), Ctrl+Alt+P and a drag record an area of about
// 1600×900 at sixty frames a second while the pointer clicks at places
// spread over it (each click an automatic zoom), Ctrl+Alt+S stops, and the
// package the recorder publishes beside the video is opened from the
// Gallery's tile; its export is made through the export dialog. The
// includer brings the X headers, program_fixture.h, x11_fixture.h,
// overlay_probe.h, program_agent.h, editor_window.h and
// editor_timeline_steps.h first.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "presentation_keys.h"

namespace vexlo::test {

class PresentationRecordingRun : public EditorWindowTest {
 public:
  // The recorded area of the 1920×1080 screen.
  static constexpr int kAreaX = 160, kAreaY = 90, kAreaW = 1600, kAreaH = 900;

 protected:

  explicit PresentationRecordingRun(const std::string& shots) : EditorWindowTest(shots), shots_(shots) {}
  void SetUp() override {
    EditorWindowTest::SetUp();
    // The editor opens from the Gallery, not by itself after the recording.
    unsetenv("VEXLO_OPEN_NLE");
  }
  void TearDown() override {
    if (desktop_) XFreePixmap(d_, desktop_);
    EditorWindowTest::TearDown();
  }

  // The desktop's picture: FFmpeg's colour test card, whose bars, ramps and
  // moving-free pattern differ from a black disc everywhere.
  void show_desktop_picture() {
    desktop_picture = run("ffmpeg -v error -f lavfi -i testsrc2=size=1920x1080 -frames:v 1 -f rawvideo -pix_fmt bgra - 2>/dev/null");
    ASSERT_NO_FATAL_FAILURE(show_desktop(desktop_picture));
  }
  // A desktop of one grey, `level` in each channel: a plain ground for
  // what is put over the recording.
  void show_grey_desktop(char level) {
    ASSERT_NO_FATAL_FAILURE(show_desktop(std::string(std::size_t{1920} * 1080 * 4, level)));
  }
  // The root window's background set to `bgra`, rows of the whole screen.
  void show_desktop(const std::string& bgra) {
    ASSERT_EQ(bgra.size(), std::size_t{1920} * 1080 * 4);
    const int screen = DefaultScreen(d_);
    char* pixels = static_cast<char*>(std::malloc(bgra.size()));
    std::memcpy(pixels, bgra.data(), bgra.size());
    XImage* image =
        XCreateImage(d_, DefaultVisual(d_, screen), DefaultDepth(d_, screen), ZPixmap, 0, pixels, 1920, 1080, 32, 0);
    ASSERT_TRUE(image);
    desktop_ = XCreatePixmap(d_, DefaultRootWindow(d_), 1920, 1080, DefaultDepth(d_, screen));
    XPutImage(d_, desktop_, DefaultGC(d_, screen), image, 0, 0, 0, 0, 1920, 1080);
    XDestroyImage(image);
    XSetWindowBackgroundPixmap(d_, DefaultRootWindow(d_), desktop_);
    XClearWindow(d_, DefaultRootWindow(d_));
    XSync(d_, False);
  }

  // English (or `language`), no sound devices (or the system's sound when
  // `system_sound`), sixty frames a second: saved before the program
  // starts, which reads them at its start.
  static void prepare_settings(const std::string& language = "en", bool system_sound = false) {
    ASSERT_TRUE(save_recording_settings(language, system_sound, 60));
  }

  // The program started, the area recorded with Ctrl+Alt+P: the pointer
  // rests at `rest` until `still` seconds after the countdown, then clicks
  // at each of `clicks`, waiting after each the seconds `waits` gives (a
  // second where it gives none), and Ctrl+Alt+S stops the recording half a
  // second after the last wait. `began`, when given, is called as soon as
  // the countdown has gone (what should move while the area records).
  // `after_countdown` holds the area as the screen showed it just after the
  // countdown went. The package the recorder published, in `package_`.
  void record(Point rest, double still, const std::vector<Point>& clicks, const std::vector<double>& waits = {},
              const std::function<void()>& began = {}) {
    namespace keys = presentation_keys;
    const fs::path shots = build_dir() / "test-shots" / shots_;
    fs::create_directories(shots);
    program_.emplace(shots / "program.log");
    ASSERT_TRUE(program_->ok());
    ASSERT_TRUE(keys::overlay_ready(d_));
    const auto to_rest = [&] { xdo("mousemove " + std::to_string(rest.x) + " " + std::to_string(rest.y)); };
    to_rest();
    ASSERT_TRUE(keys::take_area(d_, {kAreaX, kAreaY, kAreaX + kAreaW, kAreaY + kAreaH}, 500ms, to_rest))
        << "Ctrl+Alt+P took no area";
    ASSERT_TRUE(wait_for([&] { return keys::shown(d_, "recording-countdown"); }, 30s)) << "no countdown";
    ASSERT_TRUE(wait_for([&] { return !keys::shown(d_, "recording-countdown"); }, 30s)) << "the countdown never ended";
    if (began) began();
    note("the countdown is over");
    after_countdown = grab_window(d_, DefaultRootWindow(d_), kAreaX, kAreaY, kAreaW, kAreaH);
    ASSERT_TRUE(after_countdown);
    std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<int>(still * 1000)));
    for (std::size_t i = 0; i < clicks.size(); ++i) {
      xdo("mousemove " + std::to_string(clicks[i].x) + " " + std::to_string(clicks[i].y) + " click 1");
      const double wait = i < waits.size() ? waits[i] : 1.0;
      std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<int>(wait * 1000)));
    }
    std::this_thread::sleep_for(500ms);
    keys::stop(d_);
    package_ = keys::published_package(60s);
    ASSERT_TRUE(package_) << "no presentation package was published";
    note("the package is published");
  }

  // The settings window (a second start of the program shows it), its
  // Gallery, and the recording's tile's Open in editor; the editor shown
  // with its page drawn (`drawn` tells it in a language the OCR engine
  // does not read; by default the English prompt of the inspector).
  void open_from_gallery(const std::function<bool(std::string&)>& drawn = {}) {
    std::string main;
    ASSERT_TRUE(wait_for(
        [&] {
          run("timeout 60 " + build_dir().string() + "/vexlo 2>/dev/null");
          main = trimmed_line(run("xdotool search --onlyvisible --classname '^main$' 2>/dev/null | head -1"));
          return !main.empty();
        },
        60s))
        << "the settings window never showed";
    ASSERT_TRUE(wait_for(
        [&] {
          run("xdotool windowactivate --sync " + main + " 2>/dev/null");
          run("xdotool mousemove 444 502 click 1");
          std::this_thread::sleep_for(2s);
          if (const std::optional<Grab> screen = grab_window(d_, DefaultRootWindow(d_), 0, 0, 0, 0))
            keep_screen("gallery", *screen);
          // The tile's film button, under its two lines of name.
          run("xdotool mousemove 877 576 click 1");
          return wait_for([&] { return presentation_keys::shown(d_, "nle-editor"); }, 15s);
        },
        120s))
        << "the tile's Open in editor showed no editor";
    ASSERT_TRUE(editor_shown());
    std::string seen;
    ASSERT_TRUE(drawn ? drawn(seen) : page_drawn(seen)) << seen;
    note("the editor shows the recording");
  }

  // The export through its dialog to `out` at the fast quality, the first
  // in its list; true once the file is there.
  bool export_through_dialog(const fs::path& out) {
    if (!answer_chooser(
            [&] {
              click(kExportBar.x, kExportBar.y);
              std::this_thread::sleep_for(500ms);
              click(kExportQuality.x, kExportQuality.y);
              std::this_thread::sleep_for(1s);
              key("Home"), key("Return");
              std::this_thread::sleep_for(500ms);
              keep_png("export-dialog");
              click(kChoose.x, kChoose.y);
            },
            out))
      return false;
    const auto begun = [&] {
      std::error_code ec;
      if (fs::exists(out, ec)) return true;
      for (fs::directory_iterator it(out.parent_path(), ec), end; !ec && it != end; it.increment(ec))
        if (it->path().filename().string().starts_with(".vexlo-export-")) return true;
      return false;
    };
    // Start is greyed until the chooser's answer reaches the page; a press
    // that began nothing is made again a minute later.
    if (!wait_for(
            [&] {
              click(kExportGo.x, kExportGo.y);
              return wait_for(begun, 60s);
            },
            180s))
      return false;
    note("the export began");
    const bool done = wait_for([&] { return fs::exists(out); }, 900s);
    note(done ? "the export is written" : "the export never ended");
    return done;
  }

  // The newest revision the package's recovery holds: its journal's last
  // line, or a checkpoint of the whole document (written instead of a line
  // when the journal cannot carry an edit, and emptying the journal). Each
  // edit of the editor's is one revision.
  static long recorded_revision(const fs::path& package) {
    long newest = 0;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(package / "recovery" / "checkpoints", ec))
      if (entry.path().extension() == ".json")
        newest = std::max(newest, std::strtol(entry.path().stem().c_str(), nullptr, 10));
    std::ifstream in(package / "recovery" / "journal.jsonl");
    for (std::string line; std::getline(in, line);) {
      const nlohmann::json j = nlohmann::json::parse(line, nullptr, false);
      if (j.is_object() && j["revision"].is_number()) newest = std::max(newest, j["revision"].get<long>());
    }
    return newest;
  }

  // A picture kept among the build's test shots for a person to look at.
  void keep_screen(const std::string& name, const Grab& picture) const {
    const fs::path folder = build_dir() / "test-shots" / shots_;
    fs::create_directories(folder);
    write_image(picture, folder / (name + ".png"));
  }

  static std::string trimmed_line(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    return s;
  }

  std::optional<Program> program_;
  std::optional<fs::path> package_;
  std::optional<Grab> after_countdown;
  // The desktop's picture, BGRA rows of the whole screen.
  std::string desktop_picture;
  Pixmap desktop_ = 0;

 private:
  std::string shots_;
};

}  // namespace vexlo::test
