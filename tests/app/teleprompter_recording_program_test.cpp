// A presentation with the teleprompter in the real program under a window
// manager: the launcher opened from the settings window, the teleprompter
// opened from the launcher's button by the keyboard; a click in the script
// gives the teleprompter the keyboard, so what is typed (a space too) stays
// in it and its draft, and none of it reaches the launcher; the recording
// started from the launcher's button;
// the teleprompter scrolls over the recorded area while the recording runs,
// none of its pixels reach the video (every frame shows the blue beneath it
// there), and it is hidden once the recording ends. The typed words are on
// disk after the program's end and shown after a restart.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
// After gtest: Xlib defines macros (None, Status) that gtest uses as names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <iostream>
#include <memory>
#include <optional>
#include <vector>

#include "../capture/x11_fixture.h"
#include "../capture/program_fixture.h"
#include "../capture/overlay_probe.h"
#include "program_agent.h"
#include "screen_text.h"

namespace vexlo::test {
namespace {

using nlohmann::json;

constexpr unsigned long kBlue = 0x2040E0;
constexpr int kAreaX = 100, kAreaY = 100, kAreaW = 800, kAreaH = 600;
// "Presentation recording" in the settings window's start card, from the
// window's top-left corner.
constexpr int kPresentationX = 467, kPresentationY = 207;
// The launcher's "Start recording", from its top-right corner.
constexpr int kStartFromRight[] = {-110, 43};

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

// How many colours the screen shows in `r`, up to 2.
int colours(Display* d, const Rect& r) {
  XImage* image = XGetImage(d, DefaultRootWindow(d), r.x, r.y, r.width, r.height, AllPlanes, ZPixmap);
  if (!image) return 0;
  const unsigned long first = XGetPixel(image, 0, 0) & 0xFFFFFF;
  int found = 1;
  for (int y = 0; y < r.height && found < 2; y += 2)
    for (int x = 0; x < r.width && found < 2; x += 2) found += (XGetPixel(image, x, y) & 0xFFFFFF) != first;
  XDestroyImage(image);
  return found;
}

// The window that holds the keyboard, as its top-level window below the root.
::Window focused_toplevel(Display* d) {
  ::Window focus = 0, root = 0, parent = 0, *children = nullptr;
  int revert = 0;
  unsigned count = 0;
  XGetInputFocus(d, &focus, &revert);
  for (::Window w = focus; w != 0 && w != PointerRoot && w != DefaultRootWindow(d); w = parent) {
    if (!XQueryTree(d, w, &root, &parent, &children, &count)) return 0;
    if (children) XFree(children);
    if (parent == root) return w;
  }
  return 0;
}

// Whether the window `id` is `top` or lies inside it.
bool inside(Display* d, ::Window id, ::Window top) {
  ::Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  for (::Window w = id; w != 0; w = parent) {
    if (w == top) return true;
    if (!XQueryTree(d, w, &root, &parent, &children, &count)) return false;
    if (children) XFree(children);
    if (w == root) return false;
  }
  return false;
}

constexpr const char* kTyped = "Hello and welcome";

void type_into_teleprompter(Display* d) {
  const Rect prompter = window(d, "recording-teleprompter");
  const Rect script{0, true, prompter.x + 40, prompter.y + 60, prompter.width - 80, prompter.height - 110};
  // Its page loads at its first showing: typed before that, the keys are lost.
  ASSERT_TRUE(wait_for([&] { return colours(d, script) > 1; }, 30s)) << "the teleprompter never drew its script";
  std::this_thread::sleep_for(500ms);
  const std::uint64_t before = digest(d, script);
  click(d, prompter.x + prompter.width / 2, prompter.y + prompter.height / 2);
  ASSERT_TRUE(wait_for([&] { return inside(d, prompter.id, focused_toplevel(d)); }, 5s))
      << "a click in the script left the keyboard elsewhere";
  run("xdotool type --delay 60 'Hello and welcome'");
  key(d, XK_space);
  std::this_thread::sleep_for(500ms);
  if (const char* shot = std::getenv("VEXLO_TEST_SHOT")) run(std::string("import -window root ") + shot + "-typed.png");
  EXPECT_TRUE(shown(d, "recording-teleprompter")) << "a key reached the launcher's teleprompter button";
  EXPECT_TRUE(shown(d, "recording-controls"));
  EXPECT_TRUE(inside(d, prompter.id, focused_toplevel(d))) << "the keyboard left the teleprompter";
  EXPECT_NE(digest(d, script), before) << "the typed words are not drawn in the teleprompter";
}

// Whether any file of the program's web storage holds `typed` followed by
// the space (as the editor keeps it: plain, no-break or an entity), in the
// engine's UTF-16 or in UTF-8.
bool stored_anywhere(const std::string& typed) {
  auto wide = [](const std::string& t) {
    std::string w;
    for (char c : t) w += std::string{c, '\0'};
    return w;
  };
  const std::string forms[] = {wide(typed + " "), wide(typed) + std::string("\xA0\0", 2), wide(typed + "&nbsp;"),
                               typed + " ", typed + "\xC2\xA0", typed + "&nbsp;"};
  std::error_code ec;
  for (const char* root : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "HOME"}) {
    const char* at = std::getenv(root);
    if (!at) continue;
    for (auto it = fs::recursive_directory_iterator(at, ec); it != fs::recursive_directory_iterator(); it.increment(ec)) {
      const std::string name = it->path().string();
      if (!it->is_regular_file(ec) || name.find("torage") == std::string::npos) continue;
      std::ifstream in(it->path(), std::ios::binary);
      const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      for (const std::string& form : forms)
        if (bytes.find(form) != std::string::npos) return true;
    }
  }
  return false;
}

// The settings window from a second start, the launcher from its start
// card, the teleprompter from the launcher's keys, its script clicked.
void open_teleprompter(Display* d) {
  ASSERT_TRUE(wait_for([&] { return window(d, "recording-controls").id != 0; }, 90s)) << "the program never set up";
  run(std::string(std::getenv("VEXLO_BUILD_DIR")) + "/vexlo");
  ASSERT_TRUE(wait_for([&] { return shown(d, "main"); }, 30s)) << "the settings window never opened";
  ASSERT_TRUE(wait_for(
      [&] {
        const Rect main = window(d, "main");
        click(d, main.x + kPresentationX, main.y + kPresentationY);
        return wait_for([&] { return shown(d, "recording-controls"); }, 3s);
      },
      40s))
      << "the launcher never opened";
  std::this_thread::sleep_for(1s);
  for (int i = 0; i < 4; ++i) key(d, XK_Tab);
  key(d, XK_space);
  ASSERT_TRUE(wait_for([&] { return shown(d, "recording-teleprompter"); }, 10s)) << "the teleprompter never opened";
  const Rect prompter = window(d, "recording-teleprompter");
  const Rect script{0, true, prompter.x + 40, prompter.y + 60, prompter.width - 80, prompter.height - 110};
  ASSERT_TRUE(wait_for([&] { return colours(d, script) > 1; }, 30s)) << "the teleprompter never drew its script";
  std::this_thread::sleep_for(500ms);
  click(d, prompter.x + prompter.width / 2, prompter.y + prompter.height / 2);
  ASSERT_TRUE(wait_for([&] { return inside(d, prompter.id, focused_toplevel(d)); }, 5s))
      << "a click in the script left the keyboard elsewhere";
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

  // A click in the script gives the teleprompter the keyboard: the typed
  // words and the space land there, not on the launcher's focused
  // teleprompter button (which would close it).
  ASSERT_NO_FATAL_FAILURE(type_into_teleprompter(d));

  // Start recording with the launcher's button; an area is taken with a drag.
  const Rect bar = window(d, "recording-controls");
  click(d, bar.x + kStartFromRight[0] + bar.width, bar.y + kStartFromRight[1]);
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
  // The program's end writes out the page's storage: the draft holds the
  // words as typed, and the next start shows them.
  program.reset();
  EXPECT_TRUE(stored_anywhere(kTyped)) << "the teleprompter's draft lost the typed words";
  program = std::make_unique<Program>(fs::path(std::getenv("VEXLO_TEST_TMP")) / "vexlo-restarted.log");
  ASSERT_TRUE(program->ok());
  ASSERT_NO_FATAL_FAILURE(open_teleprompter(d));
  const ::Window reopened = window(d, "recording-teleprompter").id;
  const fs::path picture = fs::path(std::getenv("VEXLO_TEST_TMP")) / "draft-after-restart.png";
  std::string read;
  EXPECT_TRUE(wait_for(
      [&] {
        read = screen_text().read({reopened}, picture, false);
        // The script wraps where the window ends: read as one line.
        std::replace(read.begin(), read.end(), '\n', ' ');
        return read.find(kTyped) != std::string::npos;
      },
      20s))
      << "the restarted teleprompter shows: " << read;
  XDestroyWindow(d, below);
  XSync(d, False);
}

}  // namespace
}  // namespace vexlo::test
