// "Hide the settings window while capturing" in the real program under a
// window manager, and a failed capture on a desktop without notifications: with the settings window open over a desktop of one
// colour, every full-screen capture holds the desktop only. The window
// manager unmaps the window's frame after the program unmaps the window
// itself, so a grab that only waited for its own request would catch the
// frame still on the screen, half painted.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
// After the X headers: it takes back the name Status for the program's own.
#include "../capture/x11_fixture.h"
// Uses the X types above.
#include "../capture/program_fixture.h"
#include "../capture/overlay_probe.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "vexlo/image_codec/image_codec.h"

extern char** environ;

namespace vexlo::test {
namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t kDesk = 0x3366CC;
constexpr int kCaptures = 20;

std::set<fs::path> pngs(const fs::path& folder) {
  std::set<fs::path> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec))
    if (e.path().extension() == ".png") out.insert(e.path());
  return out;
}

bool settings_shown(Display* d) { return viewable_window_named(d, DefaultRootWindow(d), "main", 0) != 0; }

// The screen as the X server holds it, before the program shows anything:
// the desktop window and its frame.
std::vector<std::uint32_t> screen_pixels(Display* d, int width, int height) {
  std::vector<std::uint32_t> out;
  XImage* image = XGetImage(d, DefaultRootWindow(d), 0, 0, width, height, AllPlanes, ZPixmap);
  if (!image) return out;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) out.push_back(static_cast<std::uint32_t>(XGetPixel(image, x, y) & 0xFFFFFF));
  XDestroyImage(image);
  return out;
}

struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
};

// Where the window manager's frame of the settings window is: the window's
// ancestor just below the root.
Rect settings_frame(Display* d) {
  ::Window w = viewable_window_named(d, DefaultRootWindow(d), "main", 0);
  for (;;) {
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned n = 0;
    if (!XQueryTree(d, w, &root, &parent, &children, &n)) return {};
    if (children) XFree(children);
    if (parent == root) break;
    w = parent;
  }
  XWindowAttributes a{};
  if (!XGetWindowAttributes(d, w, &a)) return {};
  return {a.x, a.y, a.width, a.height};
}

// Pixels of the capture, where the settings window's frame was, that differ
// from the desktop alone. (Elsewhere the desktop's own title bar changes
// with the focus.)
std::size_t foreign_pixels(const fs::path& png, const std::vector<std::uint32_t>& desktop, int width, const Rect& r) {
  std::ifstream in(png, std::ios::binary);
  auto image = capture::decode_image(std::string(std::istreambuf_iterator<char>(in), {}));
  if (!image.ok() || image->pixels.size() != desktop.size() * 4) return SIZE_MAX;
  std::size_t foreign = 0;
  for (int y = std::max(0, r.y); y < r.y + r.height && y * width < static_cast<int>(desktop.size()); ++y)
    for (int x = std::max(0, r.x); x < std::min(width, r.x + r.width); ++x) {
      const std::size_t i = static_cast<std::size_t>(y) * width + x;
      const std::uint8_t* p = &image->pixels[i * 4];
      foreign += ((std::uint32_t(p[0]) << 16) | (std::uint32_t(p[1]) << 8) | p[2]) != desktop[i];
    }
  return foreign;
}

// Pixels of the capture, where the settings window's frame was, that still
// show the settings window: they match its own picture and differ from what
// lay beneath once it was gone. Where the windows beneath are slower to
// repaint than the capture (xeyes on a loaded machine), the capture may show
// them half drawn, which is no ghost of ours.
std::size_t ghost_pixels(const fs::path& png, const std::vector<std::uint32_t>& look,
                         const std::vector<std::uint32_t>& beneath, int width, const Rect& r) {
  std::ifstream in(png, std::ios::binary);
  auto image = capture::decode_image(std::string(std::istreambuf_iterator<char>(in), {}));
  if (!image.ok() || image->pixels.size() != look.size() * 4 || beneath.size() != look.size()) return SIZE_MAX;
  std::size_t ghost = 0;
  for (int y = std::max(0, r.y); y < r.y + r.height && y * width < static_cast<int>(look.size()); ++y)
    for (int x = std::max(0, r.x); x < std::min(width, r.x + r.width); ++x) {
      const std::size_t i = static_cast<std::size_t>(y) * width + x;
      const std::uint8_t* p = &image->pixels[i * 4];
      const std::uint32_t shot = (std::uint32_t(p[0]) << 16) | (std::uint32_t(p[1]) << 8) | p[2];
      ghost += shot == look[i] && look[i] != beneath[i];
    }
  return ghost;
}

// The program under openbox over a desktop of one colour, started with
// the given settings members besides the common ones.
class HideOnCapture : public ::testing::Test {
 protected:
  void SetUp() override {
    keep_display_alive();
    d_ = XOpenDisplay(nullptr);
    ASSERT_TRUE(d_);
    XSetErrorHandler(ignore_vanished_windows);
    ASSERT_TRUE(painter_.ok());
    ASSERT_TRUE(wm_.wait_running(d_)) << "openbox did not start";
    painter_.map_window(0, 0, 1920, 1080, "Desktop", 1, kDesk);
  }
  void TearDown() override {
    program_.reset();
    if (d_) XCloseDisplay(d_);
  }

  ::testing::AssertionResult start(const std::string& members) {
    const fs::path config = fs::path(std::getenv("XDG_CONFIG_HOME")) / "vexlo";
    fs::create_directories(config);
    std::ofstream(config / "settings.json")
        << R"({"shortcut":"CommandOrControl+Shift+X","preserveLineBreaks":true,"notifications":true,)"
        << R"("sound":false,"autostart":false,)" << members << "}";
    program_.emplace(log_);
    if (!program_->ok()) return ::testing::AssertionFailure() << "the program did not start";
    if (!overlay_built(d_)) return ::testing::AssertionFailure() << "the program did not build its capture overlay";
    return ::testing::AssertionSuccess();
  }

  Display* d_ = nullptr;
  X11Painter painter_;
  WindowManager wm_;
  const fs::path log_ = fs::path(std::getenv("VEXLO_TEST_TMP")) / "vexlo.log";
  std::optional<Program> program_;
};

// With the settings window shown (a second start brings it up), `captures`
// full-screen captures, each made once the window is back; `frame` is where
// the window's frame was.
std::vector<fs::path> captures_over_settings(Display* d, const fs::path& log, int captures, Rect& frame) {
  std::vector<fs::path> out;
  const bool shown = wait_for(
      [&] {
        run("timeout 60 " + std::string(std::getenv("VEXLO_BUILD_DIR")) + "/vexlo 2>/dev/null");
        return settings_shown(d);
      },
      60s);
  EXPECT_TRUE(shown) << "the settings window never showed";
  if (!shown) return out;
  frame = settings_frame(d);
  EXPECT_GT(frame.width * frame.height, 0);
  const fs::path folder = fs::path(std::getenv("HOME")) / "Pictures" / "Vexlo";
  for (int n = 1; n <= captures; ++n) {
    SCOPED_TRACE("capture " + std::to_string(n));
    // The window is back and painted before each capture, as a user sees it;
    // the pointer where it is when the desktop is taken (eyes follow it).
    if (!wait_for([&] { return settings_shown(d); }, 20s)) {
      ADD_FAILURE() << "the settings window did not come back";
      return out;
    }
    XTestFakeMotionEvent(d, -1, 2, 1078, 0);
    XSync(d, False);
    std::this_thread::sleep_for(300ms);
    if (!press_until_shown(d, {XK_Control_L, XK_Print}, "overlay-0")) {
      ADD_FAILURE() << "no overlay";
      return out;
    }
    std::this_thread::sleep_for(300ms);
    drag(d, 0, 0, 1919, 1079);
    std::set<fs::path> saved;
    if (!wait_for([&] { return (saved = pngs(folder)).size() >= static_cast<std::size_t>(n); }, 20s)) {
      ADD_FAILURE() << "no screenshot " << n << " in " << folder << "; " << run("cat " + log.string());
      return out;
    }
    std::this_thread::sleep_for(200ms);
    fs::path newest = *saved.rbegin();
    for (const fs::path& p : saved)
      if (fs::last_write_time(p) > fs::last_write_time(newest)) newest = p;
    out.push_back(newest);
  }
  return out;
}

void expect_only_desktop(const std::vector<fs::path>& shots, const std::vector<std::uint32_t>& desktop,
                         const Rect& area) {
  for (const fs::path& shot : shots) {
    const std::size_t foreign = foreign_pixels(shot, desktop, 1919, area);
    EXPECT_EQ(foreign, 0u) << "pixels of the settings window in " << shot;
    if (const char* keep = std::getenv("VEXLO_HIDE_ON_CAPTURE_SHOTS"); keep && foreign != 0)
      fs::copy_file(shot, fs::path(keep) / shot.filename(), fs::copy_options::overwrite_existing);
  }
}

TEST_F(HideOnCapture, FullScreenCapturesNeverShowTheSettingsWindow) {
  ASSERT_TRUE(start(R"("hideAppDuringCapture":true)"));
  XTestFakeMotionEvent(d_, -1, 2, 1078, 0);
  XSync(d_, False);
  std::this_thread::sleep_for(300ms);
  const std::vector<std::uint32_t> desktop = screen_pixels(d_, 1919, 1079);
  ASSERT_EQ(desktop.size(), 1919u * 1079u);
  Rect frame;
  const std::vector<fs::path> shots = captures_over_settings(d_, log_, kCaptures, frame);
  ASSERT_EQ(shots.size(), static_cast<std::size_t>(kCaptures));
  expect_only_desktop(shots, desktop, frame);
}

// A shaped window (xeyes) beneath the settings window repaints what the
// settings window covered only once told it is uncovered; with no
// compositing manager the screen shows the bare background, or the settings
// window's old pixels, until then. Each capture equals the screen as it is
// once the settings window is gone and everything has repainted.
TEST_F(HideOnCapture, TheSettingsWindowHiddenOverAShapedWindowLeavesNoGhost) {
  const char* xeyes = "/usr/bin/xeyes";
  if (::access(xeyes, X_OK) != 0) GTEST_SKIP() << "xeyes (x11-apps) is part of the test set-up";
  ASSERT_TRUE(start(R"("hideAppDuringCapture":true)"));
  char* argv[] = {const_cast<char*>(xeyes), const_cast<char*>("-geometry"), const_cast<char*>("1200x800+360+140"),
                  nullptr};
  pid_t eyes = -1;
  ASSERT_EQ(::posix_spawn(&eyes, xeyes, nullptr, nullptr, argv, environ), 0);
  struct Reaped {
    pid_t pid;
    ~Reaped() {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
  } reaped{eyes};
  XTestFakeMotionEvent(d_, -1, 2, 1078, 0);
  XSync(d_, False);
  ASSERT_TRUE(wait_for([&] { return viewable_window_named(d_, DefaultRootWindow(d_), "xeyes", 100) != 0; }, 20s));
  std::this_thread::sleep_for(2s);  // placed and drawn
  Rect frame;
  const std::vector<fs::path> shots = captures_over_settings(d_, log_, 5, frame);
  ASSERT_EQ(shots.size(), 5u);
  // The settings window as it looks, then taken away by hand, the pointer
  // where it was.
  ASSERT_TRUE(wait_for([&] { return settings_shown(d_); }, 20s));
  std::this_thread::sleep_for(1s);
  const std::vector<std::uint32_t> look = screen_pixels(d_, 1919, 1079);
  XUnmapWindow(d_, viewable_window_named(d_, DefaultRootWindow(d_), "main", 0));
  XTestFakeMotionEvent(d_, -1, 2, 1078, 0);
  XSync(d_, False);
  ASSERT_TRUE(wait_for([&] { return !settings_shown(d_); }, 20s));
  std::this_thread::sleep_for(2s);
  const std::vector<std::uint32_t> repainted = screen_pixels(d_, 1919, 1079);
  ASSERT_EQ(repainted.size(), 1919u * 1079u);
  std::size_t eye_pixels = 0;
  for (int row = frame.y; row < std::min(1079, frame.y + frame.height); ++row)
    for (int col = frame.x; col < std::min(1919, frame.x + frame.width); ++col)
      eye_pixels += repainted[static_cast<std::size_t>(row) * 1919 + col] != kDesk;
  ASSERT_GT(eye_pixels, 10000u) << "xeyes is not under the settings window";
  std::size_t differing = 0;
  for (int row = frame.y; row < std::min(1079, frame.y + frame.height); ++row)
    for (int col = frame.x; col < std::min(1919, frame.x + frame.width); ++col)
      differing += look[static_cast<std::size_t>(row) * 1919 + col] != repainted[static_cast<std::size_t>(row) * 1919 + col];
  ASSERT_GT(differing, 10000u) << "the settings window looks like what it covers";
  for (const fs::path& shot : shots) {
    const std::size_t ghost = ghost_pixels(shot, look, repainted, 1919, frame);
    EXPECT_LT(ghost, differing / 100) << "pixels of the settings window in " << shot;
    if (const char* keep = std::getenv("VEXLO_HIDE_ON_CAPTURE_SHOTS"); keep && ghost >= differing / 100)
      fs::copy_file(shot, fs::path(keep) / shot.filename(), fs::copy_options::overwrite_existing);
  }
}

// A capture that cannot be saved, on a desktop with no notification
// service: the settings window opens by itself on the failure's text,
// where a notification would have told it.
TEST_F(HideOnCapture, AFailedSaveWithoutNotificationsOpensTheSettingsWindow) {
  // A capture folder under a file: it can never be made.
  const fs::path blocker = fs::path(std::getenv("VEXLO_TEST_TMP")) / "not-a-folder";
  std::ofstream(blocker) << "x";
  ASSERT_TRUE(start(R"("screenshotDirectory":")" + (blocker / "shots").string() + "\""));
  Display* d = d_;
  ASSERT_FALSE(settings_shown(d)) << "the settings window showed before anything failed";
  ASSERT_TRUE(press_until_shown(d, {XK_Control_L, XK_Print}, "overlay-0"));
  std::this_thread::sleep_for(300ms);
  drag(d, 100, 100, 500, 400);
  EXPECT_TRUE(wait_for([&] { return settings_shown(d); }, 30s))
      << "the failed save reached no window; " << run("cat " + log_.string());
}

}  // namespace
}  // namespace vexlo::test
