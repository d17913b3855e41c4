// The quick-access button and the global shortcut of the real program under
// a window manager, driven with XTest and xdotool as a user would: a
// shortcut being recorded in the settings window ends when another program
// takes the focus, the button comes back right after a capture, and a
// capture of the whole screen never shows the button.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
// After the X headers: it takes back the name Status for the program's own.
#include "../capture/x11_fixture.h"
// Uses the X types above.
#include "../capture/program_fixture.h"
#include "../capture/overlay_probe.h"
#include "settings_sidebar.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "vexlo/image_codec/image_codec.h"

namespace vexlo::test {
namespace {

using namespace std::chrono_literals;

// The button's saved place: well inside the screen, clear of the probes
// the capture fixtures read.
constexpr int kButtonX = 1500, kButtonY = 300;
// The desktop under it: a window of one colour, which the X server paints
// again by itself wherever a window over it goes away.
constexpr std::uint32_t kDesk = 0x3366CC;

struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
};

std::optional<Rect> on_screen(Display* d, const std::string& label) {
  const ::Window w = viewable_window_named(d, DefaultRootWindow(d), label, 0);
  XWindowAttributes a{};
  if (!w || !XGetWindowAttributes(d, w, &a) || a.map_state != IsViewable) return std::nullopt;
  Rect r;
  ::Window child;
  XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &r.x, &r.y, &child);
  r.width = a.width;
  r.height = a.height;
  return r;
}

// Pixels of the rectangle on the screen that a window there has painted:
// neither the desktop nor the black of a window not painted yet.
std::size_t painted_pixels(Display* d, const Rect& r) {
  XImage* image = XGetImage(d, DefaultRootWindow(d), r.x, r.y, r.width, r.height, AllPlanes, ZPixmap);
  if (!image) return 0;
  std::size_t painted = 0;
  for (int y = 0; y < r.height; ++y)
    for (int x = 0; x < r.width; ++x) {
      const unsigned long px = XGetPixel(image, x, y) & 0xFFFFFF;
      painted += px != kDesk && px != 0;
    }
  XDestroyImage(image);
  return painted;
}

// A left click at (x, y), the pointer resting there a moment first.
void click(Display* d, int x, int y) {
  XTestFakeMotionEvent(d, -1, x, y, 0);
  XSync(d, False);
  std::this_thread::sleep_for(300ms);
  XTestFakeButtonEvent(d, 1, True, 0);
  XSync(d, False);
  std::this_thread::sleep_for(50ms);
  XTestFakeButtonEvent(d, 1, False, 0);
  XSync(d, False);
}

std::optional<fs::path> first_png(const fs::path& folder) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec))
    if (e.path().extension() == ".png") return e.path();
  return std::nullopt;
}

class QuickAccess : public ::testing::Test {
 protected:
  void SetUp() override {
    keep_display_alive();
    d_ = XOpenDisplay(nullptr);
    ASSERT_TRUE(d_);
    XSetErrorHandler(ignore_vanished_windows);
    ASSERT_TRUE(painter_.ok());
    ASSERT_TRUE(wm_.wait_running(d_)) << "openbox did not start";
    painter_.map_window(0, 0, 1920, 1080, "Desktop", 1, kDesk);
    // The user had switched the button on and left it at its place.
    const fs::path config = fs::path(std::getenv("XDG_CONFIG_HOME")) / "vexlo";
    fs::create_directories(config);
    std::ofstream(config / "settings.json")
        << R"({"shortcut":"CommandOrControl+Shift+X","preserveLineBreaks":true,"notifications":true,)"
        << R"("sound":false,"autostart":false,"quickOverlay":{"enabled":true,"positionX":)" << kButtonX
        << R"(,"positionY":)" << kButtonY << R"(,"positionVersion":3)" << extra_quick_overlay_keys() << "}}";
    log_ = fs::path(std::getenv("VEXLO_TEST_TMP")) / "vexlo.log";
    program_.emplace(log_);
    ASSERT_TRUE(program_->ok());
    ASSERT_TRUE(overlay_built(d_)) << "the program did not build its capture overlay";
    ASSERT_TRUE(wait_for([&] { return on_screen(d_, "quick-overlay").has_value(); }, 30s))
        << "the quick-access button never showed; " << run("cat " + log_.string());
    // The pointer rests in a corner, away from the button and the probes.
    XTestFakeMotionEvent(d_, -1, 2, 1078, 0);
    XSync(d_, False);
  }
  void TearDown() override {
    program_.reset();
    if (d_) XCloseDisplay(d_);
  }

  // More keys of the button's settings, each with a leading comma.
  virtual std::string extra_quick_overlay_keys() const { return ""; }

  // Presses the capture shortcut until the overlay shows.
  bool open_overlay() { return press_until_shown(d_, {XK_Control_L, XK_Print}, "overlay-0"); }

  Display* d_ = nullptr;
  X11Painter painter_;
  WindowManager wm_;
  fs::path log_;
  std::optional<Program> program_;
};

TEST_F(QuickAccess, RecordingAShortcutEndsWhenAnotherProgramTakesTheFocus) {
  // A second start hands over to the running program: its settings window.
  ::Window main = 0;
  ASSERT_TRUE(wait_for([&] {
    run("timeout 60 " + std::string(std::getenv("VEXLO_BUILD_DIR")) + "/vexlo 2>/dev/null");
    main = viewable_window_named(d_, DefaultRootWindow(d_), "main", 0);
    XWindowAttributes a{};
    return main && XGetWindowAttributes(d_, main, &a) && a.map_state == IsViewable;
  }, 60s)) << "the settings window never showed";
  // The screenshot panel (Ctrl+4) has the shortcut first; Return starts
  // recording it. The page builds a moment after the window shows, and
  // hears the keys once it shows the panel chosen.
  choose_panel(d_, main, 4, [&](int digit) {
    // A click into the window's empty top margin hands the web view the keys.
    run("xdotool windowactivate --sync " + std::to_string(main) + " mousemove --window " + std::to_string(main) +
        " 400 12 click 1 2>/dev/null");
    tap(d_, {XK_Control_L, static_cast<KeySym>(XK_0 + digit)});
  });
  tap(d_, {XK_Tab});
  tap(d_, {XK_Return});
  std::this_thread::sleep_for(700ms);

  // Another program takes the focus, as a click on it would give it.
  const xcb_window_t other = painter_.map_window(200, 200, 400, 300, "Another program", 1);
  auto focus = [&](unsigned long w) {
    run("xdotool windowactivate --sync " + std::to_string(w) + " 2>/dev/null");
    std::this_thread::sleep_for(500ms);
    return run("xdotool getactivewindow 2>/dev/null") == std::to_string(w) + "\n";
  };
  ASSERT_TRUE(focus(other));
  EXPECT_TRUE(open_overlay()) << "the capture shortcut stayed off after the focus left the settings window; "
                              << run("cat " + log_.string());
  tap(d_, {XK_Escape});
  ASSERT_TRUE(wait_for([&] { return !overlay_viewable(d_); }, 10s));

}

TEST_F(QuickAccess, ButtonComesBackRightAfterACapture) {
  const Rect before = *on_screen(d_, "quick-overlay");
  ASSERT_TRUE(open_overlay());
  ASSERT_TRUE(wait_for([&] { return !on_screen(d_, "quick-overlay"); }, 5s)) << "the capture left the button up";
  std::this_thread::sleep_for(500ms);
  tap(d_, {XK_Escape});
  ASSERT_TRUE(wait_for([&] { return !overlay_viewable(d_); }, 10s)) << "Escape did not close the overlay";
  const auto closed = std::chrono::steady_clock::now();
  std::optional<Rect> back;
  while (std::chrono::steady_clock::now() - closed < 500ms) {
    back = on_screen(d_, "quick-overlay");
    if (back && painted_pixels(d_, *back) > 0) break;
    std::this_thread::sleep_for(10ms);
  }
  std::fprintf(stderr, "button back and painted %lld ms after the overlay closed\n",
               static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now() - closed)
                                          .count()));
  ASSERT_TRUE(back) << "the button was not mapped within 500 ms of the overlay closing";
  EXPECT_GT(painted_pixels(d_, *back), 0u) << "the button was mapped but not painted within 500 ms";
  EXPECT_EQ(back->x, before.x);
  EXPECT_EQ(back->y, before.y);
  // And it stays up: the second showing a moment later changes nothing.
  std::this_thread::sleep_for(800ms);
  EXPECT_TRUE(on_screen(d_, "quick-overlay").has_value());
  if (const char* shot = std::getenv("VEXLO_QUICK_ACCESS_SHOT")) run(std::string("import -window root '") + shot + "'");
}

TEST_F(QuickAccess, FullScreenCaptureDoesNotContainTheButton) {
  const Rect button = *on_screen(d_, "quick-overlay");
  ASSERT_GT(painted_pixels(d_, button), 0u) << "the button shows nothing to leave out";
  ASSERT_TRUE(open_overlay());
  std::this_thread::sleep_for(500ms);
  drag(d_, 0, 0, 1919, 1079);
  const fs::path folder = fs::path(std::getenv("HOME")) / "Pictures" / "Vexlo";
  std::optional<fs::path> saved;
  ASSERT_TRUE(wait_for([&] { return (saved = first_png(folder)).has_value(); }, 20s))
      << "no screenshot in " << folder << "; " << run("cat " + log_.string());
  std::this_thread::sleep_for(300ms);
  std::ifstream in(*saved, std::ios::binary);
  auto image = capture::decode_image(std::string(std::istreambuf_iterator<char>(in), {}));
  ASSERT_TRUE(image.ok());
  ASSERT_EQ(image->width, 1919u);
  ASSERT_EQ(image->height, 1079u);
  std::size_t shown = 0;
  for (int y = button.y; y < button.y + button.height; ++y)
    for (int x = button.x; x < button.x + button.width; ++x) {
      const std::uint8_t* p = &image->pixels[(std::size_t(y) * image->width + x) * 4];
      shown += p[0] != ((kDesk >> 16) & 0xFF) || p[1] != ((kDesk >> 8) & 0xFF) || p[2] != (kDesk & 0xFF);
    }
  EXPECT_EQ(shown, 0u) << "pixels of the button in the capture";
}

// A button that opens its ring on a click.
class QuickAccessOnClick : public QuickAccess {
 protected:
  std::string extra_quick_overlay_keys() const override { return R"(,"activation":"click")"; }
};

// A capture started while the ring is open keeps the button's own place: it
// comes back where it was, and the saved place is not the open ring's corner.
TEST_F(QuickAccessOnClick, CaptureFromTheOpenRingKeepsTheButtonsPlace) {
  const Rect before = *on_screen(d_, "quick-overlay");
  click(d_, before.x + before.width / 2, before.y + before.height / 2);
  std::optional<Rect> ring;
  ASSERT_TRUE(wait_for([&] {
    ring = on_screen(d_, "quick-overlay");
    return ring && ring->width > before.width;
  }, 10s)) << "the click did not open the ring";
  ASSERT_NE(std::make_pair(ring->x, ring->y), std::make_pair(before.x, before.y))
      << "the open ring starts at the button's corner: nothing to tell apart";
  if (const char* shot = std::getenv("VEXLO_QUICK_RING_SHOT")) run(std::string("import -window root '") + shot + "'");
  ASSERT_TRUE(open_overlay());
  ASSERT_TRUE(wait_for([&] { return !on_screen(d_, "quick-overlay"); }, 5s)) << "the capture left the button up";
  std::this_thread::sleep_for(500ms);
  tap(d_, {XK_Escape});
  ASSERT_TRUE(wait_for([&] { return !overlay_viewable(d_); }, 10s)) << "Escape did not close the overlay";
  std::optional<Rect> back;
  ASSERT_TRUE(wait_for([&] { return (back = on_screen(d_, "quick-overlay")).has_value(); }, 5s))
      << "the button did not come back";
  EXPECT_EQ(back->x, before.x) << run("cat " + log_.string());
  EXPECT_EQ(back->y, before.y);
  const fs::path saved = fs::path(std::getenv("XDG_CONFIG_HOME")) / "vexlo" / "settings.json";
  std::ifstream in(saved);
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(text.find("\"positionX\": " + std::to_string(kButtonX) + ","), std::string::npos) << text;
  EXPECT_NE(text.find("\"positionY\": " + std::to_string(kButtonY) + ","), std::string::npos) << text;
  if (const char* shot = std::getenv("VEXLO_QUICK_BACK_SHOT")) run(std::string("import -window root '") + shot + "'");
}

// The web engine's helpers end with the program and are collected by it:
// none is left behind, running or as a zombie under another parent.
TEST_F(QuickAccess, QuitLeavesNoEngineProcess) {
  const std::string pid = std::to_string(program_->pid());
  const std::string helpers =
      run("ps -eo pid,ppid,comm | awk '$2 == " + pid + " && $3 ~ /^WebKit/ { print $1 }'");
  ASSERT_FALSE(helpers.empty()) << "the program started no engine helper";
  ::kill(program_->pid(), SIGTERM);
  ASSERT_TRUE(program_->wait_exit(60s).has_value()) << "the program did not end";
  std::istringstream list(helpers);
  for (std::string helper; std::getline(list, helper);) {
    const std::string left = run("ps -o stat= -p " + helper);
    EXPECT_EQ(left, "") << "engine helper " << helper << " is left: " << left;
  }
}

}  // namespace
}  // namespace vexlo::test
