// The recording's chrome in the real program on a real X server: the
// quick-record key and a drag in the overlay start a recording; the
// countdown sits on the area, then the frame lies on it and the control bar
// under it, none of them takes the focus or hides the area; paused, a drag
// of the frame's corner changes the recorded area and Escape abandons one;
// after the stop key everything is hidden and the quick-access button is back.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
// After gtest: Xlib defines macros (None, Status) that gtest uses as names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/shape.h>

#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>

#include "area_recording.h"

namespace vexlo::test {
namespace {

using nlohmann::json;

using Placed = PlacedWindow;

std::string rect(const Placed& p) {
  return std::to_string(p.width) + "x" + std::to_string(p.height) + "+" + std::to_string(p.x) + "+" +
         std::to_string(p.y);
}

unsigned long pixel(Display* d, int x, int y) {
  XImage* image = XGetImage(d, DefaultRootWindow(d), x, y, 1, 1, AllPlanes, ZPixmap);
  if (!image) return 0;
  const unsigned long v = XGetPixel(image, 0, 0) & 0xFFFFFF;
  XDestroyImage(image);
  return v;
}

// The primary button pressed at (x, y) and held long enough for the page to
// start the native gesture before the pointer moves.
void press_at(Display* d, int x, int y) {
  XTestFakeMotionEvent(d, -1, x, y, 0);
  XSync(d, False);
  std::this_thread::sleep_for(200ms);
  XTestFakeButtonEvent(d, 1, True, 0);
  XSync(d, False);
  std::this_thread::sleep_for(700ms);
}

void move_in_steps(Display* d, int x0, int y0, int x1, int y1) {
  for (int i = 1; i <= 10; ++i) {
    XTestFakeMotionEvent(d, -1, x0 + (x1 - x0) * i / 10, y0 + (y1 - y0) * i / 10, 0);
    XSync(d, False);
    std::this_thread::sleep_for(30ms);
  }
}

void release(Display* d) {
  XTestFakeButtonEvent(d, 1, False, 0);
  XSync(d, False);
}

void slow_drag(Display* d, int x0, int y0, int x1, int y1) {
  press_at(d, x0, y0);
  move_in_steps(d, x0, y0, x1, y1);
  std::this_thread::sleep_for(300ms);
  release(d);
}

// What the program said and recorded, for a failure's message.
std::string program_story() {
  std::string out;
  std::ifstream log(fs::path(std::getenv("VEXLO_TEST_TMP")) / "vexlo.log");
  for (std::string line; std::getline(log, line);) out += line + "\n";
  const fs::path root = fs::path(std::getenv("XDG_DATA_HOME")) / "vexlo" / "logs" / "runtime";
  if (fs::exists(root))
    for (const auto& folder : fs::directory_iterator(root)) {
      std::ifstream in(folder.path() / "events.jsonl");
      for (std::string line; std::getline(in, line);)
        if (line.find("\"recording\"") != std::string::npos) out += line.substr(0, 300) + "\n";
    }
  return out.size() > 6000 ? out.substr(out.size() - 6000) : out;
}

// Whether the window of that label takes the pointer at the root point
// (x, y): its input shape holds the point.
bool takes_pointer_at(Display* d, const std::string& label, int x, int y) {
  const Placed p = window(d, label);
  if (!p.id || !p.viewable) return false;
  int count = 0, ordering = 0;
  XRectangle* rects = XShapeGetRectangles(d, p.id, ShapeInput, &count, &ordering);
  bool inside = false;
  for (int i = 0; i < count && !inside; ++i)
    inside = x - p.x >= rects[i].x && x - p.x < rects[i].x + rects[i].width && y - p.y >= rects[i].y &&
             y - p.y < rects[i].y + rects[i].height;
  if (rects) XFree(rects);
  return inside;
}

// The pause key until the frame's ring takes the pointer at (x, y). The
// ring opens only once the recorder has paused, seconds after the key on a
// loaded machine. The key is pressed again only after a long wait without
// that, since a second press on a paused recording resumes it.
bool pause_until_frame_grabbable(Display* d, int x, int y) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    run("xdotool key ctrl+alt+space");
    if (wait_for([&] { return takes_pointer_at(d, "recording-frame", x, y); }, 20s)) return true;
  }
  return false;
}

TEST(RecordingChromeProgram, FrameAndBarOnTheAreaWithoutFocusAreaDraggedWhenPausedThenAllHidden) {
  ASSERT_FALSE(run("command -v xdotool").empty()) << "xdotool is part of the test set-up";
  const DisplayHold display = open_display();
  ASSERT_TRUE(display);
  Display* d = display.get();
  prepare_settings();

  // A blue window under everything, holding the keyboard focus.
  const unsigned long blue = 0x2040E0;
  ::Window below = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1920, 1080, 0, 0, blue);
  XSetWindowAttributes attributes{};
  attributes.override_redirect = True;
  XChangeWindowAttributes(d, below, CWOverrideRedirect, &attributes);
  XMapWindow(d, below);
  XSync(d, False);

  // The chrome pages report ready once loaded; the start gives them the time to.
  std::unique_ptr<Program> program;
  ASSERT_NO_FATAL_FAILURE(start_program(d, program));

  // The countdown (three seconds) on the middle of the area.
  ASSERT_TRUE(start_area_recording(d)) << "no countdown\n" << program_story();
  EXPECT_EQ(rect(window(d, "recording-countdown")), "188x188+406+306");
  XSetInputFocus(d, below, RevertToParent, CurrentTime);
  XSync(d, False);

  // Recording: the frame on the area, the bar centred under it.
  ASSERT_TRUE(wait_for(
      [&] {
        return !window(d, "recording-countdown").viewable && window(d, "recording-frame").viewable &&
               window(d, "recording-controls").viewable;
      },
      20s))
      << "the frame and the bar never came back after the countdown\n" << program_story();
  EXPECT_EQ(rect(window(d, "recording-frame")), "800x600+100+100");
  EXPECT_EQ(rect(window(d, "recording-controls")), "366x54+317+710");

  // Nothing took the focus, and the area shows what lies beneath the frame.
  ::Window focus = 0;
  int revert = 0;
  XGetInputFocus(d, &focus, &revert);
  EXPECT_EQ(focus, below) << "a chrome window took the focus";
  EXPECT_EQ(pixel(d, 500, 400), blue) << "the frame hides the recorded area";
  EXPECT_NE(pixel(d, 101, 101), blue) << "the frame's ring is painted";

  // Paused, the frame takes the pointer on its ring: a slow drag of its
  // bottom-right corner grows the area, which the recorder stores and the
  // frame follows.
  ASSERT_TRUE(pause_until_frame_grabbable(d, 892, 692))
      << "the frame never took the pointer after the pause key\n" << program_story();
  const bool resized = wait_for(
      [&] {
        slow_drag(d, 892, 692, 1092, 792);
        return wait_for([&] { return rect(window(d, "recording-frame")) == "1000x700+100+100"; }, 3s);
      },
      30s);
  EXPECT_TRUE(resized) << rect(window(d, "recording-frame")) << "\n" << program_story();
  EXPECT_TRUE(window(d, "recording-frame").viewable);

  // Escape during a drag: the frame previews the new area, then goes back.
  // The ring of the grown frame takes the pointer once it is drawn at its
  // new size, later on a loaded machine.
  std::this_thread::sleep_for(1s);
  press_at(d, 1092, 792);
  move_in_steps(d, 1092, 792, 1192, 842);
  EXPECT_TRUE(wait_for([&] { return rect(window(d, "recording-frame")) == "1100x750+100+100"; }, 15s))
      << "the frame follows the drag: " << rect(window(d, "recording-frame"));
  XTestFakeKeyEvent(d, XKeysymToKeycode(d, XK_Escape), True, 0);
  XSync(d, False);
  std::this_thread::sleep_for(300ms);
  XTestFakeKeyEvent(d, XKeysymToKeycode(d, XK_Escape), False, 0);
  release(d);
  EXPECT_TRUE(wait_for([&] { return rect(window(d, "recording-frame")) == "1000x700+100+100"; }, 5s))
      << "Escape puts the frame back: " << rect(window(d, "recording-frame"));

  // The stop key: everything hidden, the quick-access button back.
  ASSERT_TRUE(stop_recording(d)) << "the recording never stopped";
  ASSERT_TRUE(wait_for([&] { return !window(d, "recording-controls").viewable; }, 30s));
  EXPECT_FALSE(window(d, "recording-countdown").viewable);
  EXPECT_FALSE(window(d, "recording-camera-preview").viewable);
  EXPECT_TRUE(wait_for([&] { return window(d, "quick-overlay").viewable; }, 10s));
  XDestroyWindow(d, below);
  XSync(d, False);
}

// The settings window open when a recording starts: the capture hides it,
// it stays hidden (and unchanged in size) while the recording runs, and it
// comes back as it was once the recording has ended.
TEST(RecordingChromeProgram, TheSettingsWindowStaysHiddenUntilTheRecordingEnds) {
  const DisplayHold display = open_display();
  ASSERT_TRUE(display);
  Display* d = display.get();
  prepare_settings();

  std::unique_ptr<Program> program;
  ASSERT_NO_FATAL_FAILURE(start_program(d, program));
  // A second start hands over to the running program, which opens its settings.
  run(std::string(std::getenv("VEXLO_BUILD_DIR")) + "/vexlo");
  ASSERT_TRUE(wait_for([&] { return window(d, "main").viewable; }, 30s)) << "the settings window never opened";
  const std::string settings_rect = rect(window(d, "main"));

  ASSERT_TRUE(start_area_recording(
      d, [&] { EXPECT_FALSE(window(d, "main").viewable) << "the capture hides the settings window"; }))
      << program_story();

  // Through the countdown and into the recording the settings stay hidden.
  bool shown_during = false;
  std::string seen_during;
  wait_for(
      [&] {
        const Placed main = window(d, "main");
        if (main.viewable && !shown_during) {
          shown_during = true;
          seen_during = rect(main);
        }
        return window(d, "recording-frame").viewable && !window(d, "recording-countdown").viewable;
      },
      20s);
  std::this_thread::sleep_for(1s);
  if (window(d, "main").viewable && !shown_during) {
    shown_during = true;
    seen_during = rect(window(d, "main"));
  }
  EXPECT_FALSE(shown_during) << "the settings window came up during the recording at " << seen_during;

  ASSERT_TRUE(stop_recording(d)) << "the recording never stopped";
  EXPECT_TRUE(wait_for([&] { return window(d, "main").viewable; }, 30s)) << "the settings window never came back";
  EXPECT_EQ(rect(window(d, "main")), settings_rect);
}

// A shaped window of another program stands where the countdown was, its
// middle cut away: the recording keeps the program's own windows out and
// writes only what the screen shows. Every frame is measured against the
// screen as it stands without them (the scene does not move): the
// countdown's area and the frame's ring included, no remnant of the
// countdown inside the shaped window's cut-out. Both are compared as the
// screen's red, green and blue (the film's colour matrix read back by FFmpeg).
TEST(RecordingChromeProgram, EveryFrameIsTheScreenOverAShapedWindowCountdownAreaIncluded) {
  ASSERT_FALSE(run("command -v ffmpeg").empty()) << "ffmpeg is part of the test set-up";
  const DisplayHold display = open_display();
  ASSERT_TRUE(display);
  Display* d = display.get();
  prepare_settings();
  const fs::path videos = fs::path(std::getenv("VEXLO_TEST_TMP")) / "shaped-videos";
  fs::create_directories(videos);
  json settings = json::parse(devtool("get_settings", "{}"));
  settings["video"]["directory"] = videos.string();
  settings["video"]["countdownSeconds"] = 3;
  ASSERT_FALSE(devtool("save_settings", json{{"settings", settings}}.dump()).empty());

  XSetWindowAttributes attributes{};
  attributes.override_redirect = True;
  ::Window below = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1920, 1080, 0, 0, 0x2040E0);
  XChangeWindowAttributes(d, below, CWOverrideRedirect, &attributes);
  XMapWindow(d, below);
  // A red ring 24 pixels wide round the countdown's place (188x188+406+306):
  // its middle is no part of it, and shows the countdown while that runs.
  ::Window ring = XCreateSimpleWindow(d, DefaultRootWindow(d), 380, 280, 240, 240, 0, 0, 0xE02020);
  XChangeWindowAttributes(d, ring, CWOverrideRedirect, &attributes);
  XRectangle sides[] = {{0, 0, 240, 24}, {0, 216, 240, 24}, {0, 24, 24, 192}, {216, 24, 24, 192}};
  XShapeCombineRectangles(d, ring, ShapeBounding, 0, 0, sides, 4, ShapeSet, Unsorted);
  XMapWindow(d, ring);
  XSync(d, False);

  std::unique_ptr<Program> program;
  ASSERT_NO_FATAL_FAILURE(start_program(d, program));
  ASSERT_TRUE(start_area_recording(d)) << "no countdown\n" << program_story();
  // With no compositing manager the countdown's see-through corners would
  // show black: its shape is its disc, and the blue beneath shows there.
  std::this_thread::sleep_for(1500ms);
  if (const char* shots = std::getenv("VEXLO_RECORDING_SHOTS"))
    run("import -window root -crop 240x240+380+280 +repage " + (fs::path(shots) / "countdown-no-compositor.png").string());
  if (window(d, "recording-countdown").viewable) {
    EXPECT_EQ(pixel(d, 408, 308), 0x2040E0u) << "a black corner round the countdown's disc";
    EXPECT_NE(pixel(d, 500, 400), 0x2040E0u) << "the countdown's disc is not drawn";
  }
  // The pointer away from the area: the recording draws it, the screen's
  // picture does not.
  XTestFakeMotionEvent(d, -1, 1700, 1000, 0);
  XSync(d, False);
  ASSERT_TRUE(wait_for([&] { return !window(d, "recording-countdown").viewable && window(d, "recording-frame").viewable; },
                       20s))
      << program_story();
  std::this_thread::sleep_for(4s);
  ASSERT_TRUE(stop_recording(d)) << "the recording never stopped";
  ASSERT_TRUE(wait_for([&] { return !window(d, "recording-controls").viewable; }, 30s));

  // The screen without the program's windows, where the area was.
  const fs::path screen = fs::path(std::getenv("VEXLO_TEST_TMP")) / "shaped-screen.png";
  run("import -window root -crop 800x600+100+100 +repage " + screen.string());
  const fs::path film = finished_film(videos);
  ASSERT_FALSE(film.empty()) << "no recording in " << videos;
  if (const char* shots = std::getenv("VEXLO_RECORDING_SHOTS")) {
    run("cp " + screen.string() + " " + (fs::path(shots) / "shaped-screen.png").string());
    run("cp " + film.string() + " " + (fs::path(shots) / "shaped.mp4").string());
    run("ffmpeg -v error -y -i " + film.string() + " -vf 'select=eq(n\\,3)' -frames:v 1 " +
        (fs::path(shots) / "shaped-recorded-frame-3.png").string());
  }
  const std::string stats = run("ffmpeg -v error -i " + film.string() + " -loop 1 -i " + screen.string() +
                                " -lavfi '[0:v]format=rgb24[a];[1:v]format=rgb24[b];[a][b]psnr=stats_file=-:shortest=1' -f null - 2>/dev/null");
  std::istringstream lines(stats);
  int frames = 0;
  double worst = 1e9;
  std::string worst_line, low;
  for (std::string line; std::getline(lines, line);) {
    const std::size_t at = line.find("psnr_avg:");
    if (at == std::string::npos) continue;
    const std::string value = line.substr(at + 9, line.find(' ', at) - at - 9);
    const double psnr = value == "inf" ? 1e9 : std::stod(value);
    ++frames;
    if (psnr < 40) low += " " + std::to_string(frames - 1) + ":" + value;
    if (psnr < worst) {
      worst = psnr;
      worst_line = line;
    }
  }
  std::cout << frames << " frames, worst PSNR " << worst << " dB: " << worst_line << "\n";
  EXPECT_GE(frames, 60) << stats;
  EXPECT_GE(worst, 40.0) << worst_line << "\nframes under 40 dB:" << low;
  XDestroyWindow(d, ring);
  XDestroyWindow(d, below);
  XSync(d, False);
}

}  // namespace
}  // namespace vexlo::test
