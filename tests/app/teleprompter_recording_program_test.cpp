// A presentation with the teleprompter in the real program under a window
// manager: the launcher opened from the settings window, the teleprompter
// opened from the launcher's button by the keyboard, the recording started;
// the teleprompter scrolls over the recorded area while the recording runs,
// none of its pixels reach the video (every frame shows the blue beneath it
// there), and it is hidden once the recording ends.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
// After gtest: Xlib defines macros (None, Status) that gtest uses as names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <vector>

#include "../capture/x11_fixture.h"
#include "../capture/program_fixture.h"
#include "../capture/overlay_probe.h"
#include "program_agent.h"

namespace vexlo::test {
namespace {

using nlohmann::json;

constexpr unsigned long kBlue = 0x2040E0;
constexpr int kAreaX = 100, kAreaY = 100, kAreaW = 800, kAreaH = 600;
// "Presentation recording" in the settings window's start card, from the
// window's top-left corner.
constexpr int kPresentationX = 467, kPresentationY = 207;

using Rect = PlacedWindow;

Rect window(Display* d, const std::string& label) { return placed_window(d, DefaultRootWindow(d), label); }
bool shown(Display* d, const std::string& label) { return window(d, label).viewable; }

void key(Display* d, KeySym sym) {
  const KeyCode code = XKeysymToKeycode(d, sym);
  XTestFakeKeyEvent(d, code, True, 0);
  XTestFakeKeyEvent(d, code, False, 0);
  XSync(d, False);
  std::this_thread::sleep_for(150ms);
}

void click(Display* d, int x, int y) {
  XTestFakeMotionEvent(d, -1, x, y, 0);
  XSync(d, False);
  std::this_thread::sleep_for(150ms);
  XTestFakeButtonEvent(d, 1, True, 0);
  XTestFakeButtonEvent(d, 1, False, 0);
  XSync(d, False);
}

// A digest of the screen's pixels in `r`.
std::uint64_t digest(Display* d, const Rect& r) {
  XImage* image = XGetImage(d, DefaultRootWindow(d), r.x, r.y, r.width, r.height, AllPlanes, ZPixmap);
  if (!image) return 0;
  std::uint64_t h = 1469598103934665603ull;
  for (int y = 0; y < r.height; ++y)
    for (int x = 0; x < r.width; ++x) h = (h ^ (XGetPixel(image, x, y) & 0xFFFFFF)) * 1099511628211ull;
  XDestroyImage(image);
  return h;
}

// The sound off (no sound server), the teleprompter scrolling at once.
void prepare_settings() {
  json settings = json::parse(devtool("get_settings", "{}"));
  settings["interfaceLanguage"] = "en";
  settings["video"]["captureSystemAudio"] = false;
  settings["video"]["captureMicrophone"] = false;
  settings["teleprompter"]["preferredMode"] = "auto";
  settings["teleprompter"]["startDelaySeconds"] = 0;
  ASSERT_FALSE(devtool("save_settings", json{{"settings", settings}}.dump()).empty());
}

std::optional<fs::path> newest_video() {
  std::optional<fs::path> found;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(std::getenv("HOME"), ec); it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    const auto ext = it->path().extension();
    if (it->is_regular_file(ec) && (ext == ".mp4" || ext == ".mkv" || ext == ".webm")) found = it->path();
  }
  return found;
}

struct FrameCheck {
  int frames = 0;
  int worst = 0;  // the largest channel difference from the blue
};

// Every frame of `video` inside `r` (video coordinates), against the blue.
FrameCheck check_frames(const fs::path& video, const Rect& r) {
  const std::string command = "ffmpeg -v error -i '" + video.string() + "' -vf crop=" + std::to_string(r.width) + ":" +
                              std::to_string(r.height) + ":" + std::to_string(r.x) + ":" + std::to_string(r.y) +
                              " -f rawvideo -pix_fmt rgb24 -";
  FILE* p = popen(command.c_str(), "r");
  FrameCheck out;
  if (!p) return out;
  std::vector<unsigned char> frame(static_cast<std::size_t>(r.width) * r.height * 3);
  const int want[3] = {0x20, 0x40, 0xE0};
  while (std::fread(frame.data(), 1, frame.size(), p) == frame.size()) {
    ++out.frames;
    for (std::size_t i = 0; i < frame.size(); ++i) out.worst = std::max(out.worst, std::abs(frame[i] - want[i % 3]));
  }
  pclose(p);
  return out;
}

TEST(TeleprompterRecordingProgram, ScrollsOverTheAreaStaysOutOfEveryFrameAndHidesAtTheEnd) {
  keep_display_alive();
  std::unique_ptr<Display, int (*)(Display*)> display(XOpenDisplay(nullptr), XCloseDisplay);
  ASSERT_TRUE(display);
  Display* d = display.get();
  XSetErrorHandler(ignore_vanished_windows);
  WindowManager wm;
  ASSERT_TRUE(wm.wait_running(d)) << "openbox did not start";
  prepare_settings();

  ::Window below = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1920, 1080, 0, 0, kBlue);
  XSetWindowAttributes attributes{};
  attributes.override_redirect = True;
  XChangeWindowAttributes(d, below, CWOverrideRedirect, &attributes);
  XMapWindow(d, below);
  XSync(d, False);

  auto program = std::make_unique<Program>(fs::path(std::getenv("VEXLO_TEST_TMP")) / "vexlo.log");
  ASSERT_TRUE(program->ok());
  ASSERT_TRUE(wait_for([&] { return window(d, "recording-controls").id != 0; }, 90s)) << "the program never set up";
  // A second start hands over to the running program, which opens its settings.
  run(std::string(std::getenv("VEXLO_BUILD_DIR")) + "/vexlo");
  ASSERT_TRUE(wait_for([&] { return shown(d, "main"); }, 30s)) << "the settings window never opened";
  // The blue lies under every window, the settings window's frame too.
  XLowerWindow(d, below);
  XSync(d, False);

  // The launcher from the settings window's start card; the pages may
  // still be loading at first, so the button is pressed again.
  const bool launcher = wait_for(
      [&] {
        const Rect main = window(d, "main");
        click(d, main.x + kPresentationX, main.y + kPresentationY);
        return wait_for([&] { return shown(d, "recording-controls"); }, 3s);
      },
      40s);
  if (!launcher && std::getenv("VEXLO_TEST_SHOT")) run(std::string("import -window root ") + std::getenv("VEXLO_TEST_SHOT"));
  ASSERT_TRUE(launcher) << "the launcher never opened; settings at " << window(d, "main").x << "," << window(d, "main").y;
  std::this_thread::sleep_for(1s);

  // The teleprompter button is the fifth stop of the launcher's keys.
  for (int i = 0; i < 4; ++i) key(d, XK_Tab);
  key(d, XK_space);
  ASSERT_TRUE(wait_for([&] { return shown(d, "recording-teleprompter"); }, 10s)) << "the teleprompter never opened";

  // Start recording, three stops further; an area is taken with a drag.
  for (int i = 0; i < 3; ++i) key(d, XK_Tab);
  key(d, XK_Return);
  ASSERT_TRUE(wait_for([&] { return shown(d, "overlay-0"); }, 15s)) << "the area selection never came";
  const bool area = wait_for(
      [&] {
        drag(d, kAreaX, kAreaY, kAreaX + kAreaW, kAreaY + kAreaH);
        return wait_for([&] { return !shown(d, "overlay-0"); }, 3s);
      },
      30s);
  ASSERT_TRUE(area) << "the area was never taken";
  ASSERT_TRUE(wait_for([&] { return shown(d, "recording-frame") && !shown(d, "recording-countdown"); }, 20s));
  ASSERT_TRUE(shown(d, "recording-teleprompter")) << "the teleprompter went with the start";

  // The script moves while the recording runs, drawn over the area.
  const Rect prompter = window(d, "recording-teleprompter");
  const Rect over{0, true, std::max(prompter.x, kAreaX), std::max(prompter.y, kAreaY), 8, 8};
  EXPECT_NE(digest(d, over), digest(d, {0, true, 5, 1060, 8, 8})) << "the teleprompter is not drawn over the area";
  Rect text{0, true, prompter.x + 20, prompter.y + 50, prompter.width - 40, prompter.height - 80};
  const std::uint64_t first = digest(d, text);
  const bool scrolled = wait_for([&] { return digest(d, text) != first; }, 8s);
  EXPECT_TRUE(scrolled) << "the teleprompter did not scroll during the recording";
  std::this_thread::sleep_for(2s);

  run("xdotool key ctrl+alt+s");
  ASSERT_TRUE(wait_for(
      [&] {
        if (!shown(d, "recording-frame")) return true;
        run("xdotool key ctrl+alt+s");
        return false;
      },
      30s))
      << "the recording never stopped";
  EXPECT_TRUE(wait_for([&] { return !shown(d, "recording-teleprompter"); }, 15s))
      << "the teleprompter stayed after the recording";

  // Where the teleprompter lay over the area, every frame holds the blue.
  std::optional<fs::path> video;
  ASSERT_TRUE(wait_for([&] { return (video = newest_video()).has_value(); }, 60s)) << "no video was written";
  std::this_thread::sleep_for(3s);
  const int left = std::max(prompter.x, kAreaX) + 4, top = std::max(prompter.y, kAreaY) + 4;
  const int right = std::min(prompter.x + prompter.width, kAreaX + kAreaW) - 4;
  const int bottom = std::min(prompter.y + prompter.height, kAreaY + kAreaH) - 4;
  ASSERT_GT(right - left, 100) << "the teleprompter does not lie over the area";
  ASSERT_GT(bottom - top, 50) << "the teleprompter does not lie over the area";
  const FrameCheck check = check_frames(*video, {0, true, left - kAreaX, top - kAreaY, right - left, bottom - top});
  std::cout << "frames " << check.frames << ", largest difference from the blue " << check.worst << "\n";
  if (const char* keep = std::getenv("VEXLO_TEST_KEEP_FRAME"))
    run("ffmpeg -v error -y -sseof -1 -i '" + video->string() + "' -frames:v 1 " + keep);
  EXPECT_GT(check.frames, 30) << video->string();
  EXPECT_LE(check.worst, 24) << "teleprompter pixels in the video";
  XDestroyWindow(d, below);
  XSync(d, False);
}

}  // namespace
}  // namespace vexlo::test
