// The first thing a user does, with the real program on a real X server:
// press the screenshot shortcut, drag over the frozen screen, and find the
// selected pixels saved as a PNG and on the clipboard. Then a rectangle
// drawn, resized and turned with the select tool before the capture, and a
// tool key that comes while a rectangle is being drawn.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
// After the X headers: it takes back the name Status for the program's own.
#include "x11_fixture.h"
// Uses the X types above.
#include "program_fixture.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <thread>

#include "vexlo/image_codec/image_codec.h"

extern char** environ;

namespace vexlo::capture {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::find_window;
using test::Program;
using test::run;
using test::wait_for;

std::optional<fs::path> first_png(const fs::path& folder) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec))
    if (e.path().extension() == ".png") return e.path();
  return std::nullopt;
}

TEST(CaptureEndToEnd, ShortcutDragSavesAndCopiesTheSelectedPixels) {
  test::X11Painter painter;
  ASSERT_TRUE(painter.ok());
  painter.paint_pattern();
  Display* d = XOpenDisplay(nullptr);
  ASSERT_NE(d, nullptr);
  int ev, er, major, minor;
  ASSERT_TRUE(XTestQueryExtension(d, &ev, &er, &major, &minor));

  const fs::path log = test::program_log();
  Program program(log);
  ASSERT_TRUE(program.ok());
  ASSERT_TRUE(test::overlay_built(d)) << "the program did not build its capture overlay";

  const bool shown = test::press_until_shown(d, {XK_Control_L, XK_Print}, "overlay-0");
  ASSERT_TRUE(shown) << "the overlay never showed; program log: " << run("cat " + log.string())
                     << run("cat \"$XDG_DATA_HOME\"/vexlo/logs/runtime/*/events.jsonl | tail -40");
  std::this_thread::sleep_for(500ms);

  // Drag from (100, 100) to (400, 300) over the frozen screen.
  test::drag(d, 100, 100, 400, 300);

  const fs::path folder = fs::path(std::getenv("HOME")) / "Pictures" / "Vexlo";
  std::optional<fs::path> saved;
  ASSERT_TRUE(wait_for([&] { return (saved = first_png(folder)).has_value(); }, 20s))
      << "no screenshot in " << folder << "; program log: " << run("cat " + log.string());
  EXPECT_EQ(saved->filename().string().rfind("Vexlo_", 0), 0u);
  std::this_thread::sleep_for(300ms);
  std::ifstream in(*saved, std::ios::binary);
  auto image = decode_image(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
  ASSERT_TRUE(image.ok());
  ASSERT_EQ(image->width, 300u);
  ASSERT_EQ(image->height, 200u);
  std::size_t mismatches = 0;
  for (std::uint32_t y = 0; y < image->height; ++y)
    for (std::uint32_t x = 0; x < image->width; ++x) {
      const std::uint32_t want = test::X11Painter::pattern(100 + static_cast<int>(x), 100 + static_cast<int>(y));
      const std::uint8_t* p = &image->pixels[(std::size_t{y} * image->width + x) * 4];
      if (p[0] != ((want >> 16) & 0xFF) || p[1] != ((want >> 8) & 0xFF) || p[2] != (want & 0xFF)) ++mismatches;
    }
  EXPECT_EQ(mismatches, 0u) << "the saved pixels are the frozen screen's";

  auto pasted = decode_image(run("xclip -selection clipboard -t image/png -o 2>/dev/null"));
  ASSERT_TRUE(pasted.ok()) << "nothing on the clipboard";
  EXPECT_EQ(pasted->pixels, image->pixels);
  XCloseDisplay(d);
}

void tap(Display* d, KeySym key) {
  XTestFakeKeyEvent(d, XKeysymToKeycode(d, key), True, 0);
  XTestFakeKeyEvent(d, XKeysymToKeycode(d, key), False, 0);
  XSync(d, False);
}

// One gesture at a user's pace: two presses in quick succession would be a
// double click.
void gesture(Display* d, int x0, int y0, int x1, int y1) {
  test::drag(d, x0, y0, x1, y1);
  std::this_thread::sleep_for(700ms);
}

// What the overlay shows now around a screen point: whether anything is
// drawn over the frozen pattern within 3 pixels of it (outside the capture
// tools nothing dims the screen, so only annotations and the selection's
// frame differ).
bool shows_mark(Display* d, int sx, int sy) {
  XImage* image = XGetImage(d, DefaultRootWindow(d), sx - 3, sy - 3, 7, 7, AllPlanes, ZPixmap);
  if (!image) return false;
  bool marked = false;
  for (int y = 0; y < 7 && !marked; ++y)
    for (int x = 0; x < 7 && !marked; ++x)
      marked = (XGetPixel(image, x, y) & 0xFFFFFF) != test::X11Painter::pattern(sx - 3 + x, sy - 3 + y);
  XDestroyImage(image);
  return marked;
}

// Whether the selection's resize handle (a white square) is centred there.
bool shows_handle(Display* d, int x, int y) {
  XImage* image = XGetImage(d, DefaultRootWindow(d), x - 1, y - 1, 3, 3, AllPlanes, ZPixmap);
  if (!image) return false;
  bool white = true;
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 3; ++i) white = white && (XGetPixel(image, i, j) & 0xFFFFFF) == 0xFFFFFF;
  XDestroyImage(image);
  return white;
}

// The program showing its capture overlay over the test pattern, the
// screenshot folder emptied first.
class OverlayOnPattern : public ::testing::Test {
 protected:
  void show(const std::string& log_name) {
    ASSERT_TRUE(painter_.ok());
    painter_.paint_pattern();
    d_ = XOpenDisplay(nullptr);
    ASSERT_NE(d_, nullptr);
    log_ = test::program_log(log_name);
    std::error_code ec;
    fs::remove_all(folder_, ec);
    program_ = std::make_unique<Program>(log_);
    ASSERT_TRUE(program_->ok());
    ASSERT_TRUE(test::overlay_built(d_));
    ASSERT_TRUE(test::press_until_shown(d_, {XK_Control_L, XK_Print}, "overlay-0"));
    std::this_thread::sleep_for(500ms);
  }
  void TearDown() override {
    if (d_) XCloseDisplay(d_);
  }

  // The first screenshot saved, read back.
  std::optional<RgbaImage> saved_capture() {
    std::optional<fs::path> saved;
    EXPECT_TRUE(wait_for([&] { return (saved = first_png(folder_)).has_value(); }, 20s))
        << "no screenshot; program log: " << run("cat " + log_.string());
    if (!saved) return std::nullopt;
    std::this_thread::sleep_for(300ms);
    std::ifstream in(*saved, std::ios::binary);
    auto image = decode_image(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
    EXPECT_TRUE(image.ok());
    if (!image.ok()) return std::nullopt;
    return std::move(image).value();
  }

  test::X11Painter painter_;
  Display* d_ = nullptr;
  fs::path log_;
  const fs::path folder_ = fs::path(std::getenv("HOME")) / "Pictures" / "Vexlo";
  std::unique_ptr<Program> program_;
};

// Whether anything was drawn near a screen point in a capture whose corner
// is at (100, 100) of the screen (a stroke is 4 pixels wide and smoothed at
// its edges).
bool marked(const RgbaImage& image, int sx, int sy) {
  for (int y = sy - 3; y <= sy + 3; ++y)
    for (int x = sx - 3; x <= sx + 3; ++x) {
      const std::uint32_t want = test::X11Painter::pattern(x, y);
      const std::uint8_t* p = &image.pixels[(std::size_t(y - 100) * image.width + std::size_t(x - 100)) * 4];
      if (p[0] != ((want >> 16) & 0xFF) || p[1] != ((want >> 8) & 0xFF) || p[2] != (want & 0xFF)) return true;
    }
  return false;
}

// A tool key that reaches the page while the button is still down (as a
// key pressed just after the release can, on a busy machine) waits for the
// drag to end: the rectangle being drawn is kept, and only the next drag is
// a capture.
TEST_F(OverlayOnPattern, AToolKeyDuringADrawingDragTakesOverWhenTheDragEnds) {
  show("vexlo-held-key.stderr");
  Display* d = d_;
  tap(d, XK_r);
  XTestFakeMotionEvent(d, -1, 200, 200, 0);
  XSync(d, False);
  std::this_thread::sleep_for(100ms);
  XTestFakeButtonEvent(d, 1, True, 0);
  for (int i = 1; i <= 10; ++i) {
    XTestFakeMotionEvent(d, -1, 200 + 20 * i, 200 + 10 * i, 0);
    XSync(d, False);
    std::this_thread::sleep_for(20ms);
  }
  // The page has the drag once it draws the rectangle being dragged out.
  ASSERT_TRUE(wait_for([&] { return shows_mark(d, 300, 200) && shows_mark(d, 400, 250); }, 60s))
      << "the rectangle was never drawn while dragging";
  tap(d, XK_m);
  std::this_thread::sleep_for(500ms);
  XTestFakeButtonEvent(d, 1, False, 0);
  XSync(d, False);
  std::this_thread::sleep_for(700ms);
  test::drag(d, 100, 100, 600, 500);

  const std::optional<RgbaImage> image = saved_capture();
  ASSERT_TRUE(image);
  ASSERT_EQ(image->width, 500u) << "the drawing drag became a capture";
  EXPECT_TRUE(marked(*image, 300, 200) && marked(*image, 400, 250) && marked(*image, 300, 300) &&
              marked(*image, 200, 250))
      << "the rectangle drawn when the key came is not in the capture";
}

TEST_F(OverlayOnPattern, TheSelectToolResizesAndTurnsARectangle) {
  show("vexlo-turn.stderr");
  Display* d = d_;

  // The web view hands keys and pointer events to the page through separate
  // queues, so on a busy machine a key can overtake a drag still waiting in
  // its queue. Each step starts once the screen shows the one before it.
  constexpr auto kShown = 60s;
  tap(d, XK_r);
  gesture(d, 200, 200, 400, 300);  // a rectangle 200 x 100
  ASSERT_TRUE(wait_for([&] {
    return shows_mark(d, 300, 200) && shows_mark(d, 400, 250) && shows_mark(d, 300, 300) && shows_mark(d, 200, 250) &&
           !shows_mark(d, 300, 250);
  }, kShown)) << "the rectangle was never drawn";
  tap(d, XK_v);
  ASSERT_TRUE(wait_for([&] { return shows_handle(d, 404, 304); }, kShown)) << "the new rectangle was never selected";
  gesture(d, 300, 250, 300, 250);  // selected by a click inside
  gesture(d, 404, 304, 504, 354);  // its corner handle: now 300 x 150
  ASSERT_TRUE(wait_for([&] { return shows_handle(d, 504, 354) && shows_mark(d, 350, 350); }, kShown))
      << "the rectangle was never resized";
  gesture(d, 350, 174, 500, 275);  // its turn handle to the right: a quarter turn
  ASSERT_TRUE(wait_for([&] {
    return shows_mark(d, 275, 400) && shows_mark(d, 350, 425) && shows_mark(d, 425, 150) && !shows_mark(d, 470, 200);
  }, kShown)) << "the rectangle was never turned";
  tap(d, XK_m);
  test::drag(d, 100, 100, 600, 500);

  const std::optional<RgbaImage> image = saved_capture();
  ASSERT_TRUE(image);
  ASSERT_EQ(image->width, 500u);
  // Turned about its centre (350, 275): 150 wide (x 275..425), 300 tall
  // (y 125..425).
  EXPECT_TRUE(marked(*image, 275, 400)) << "the turned left side";
  EXPECT_TRUE(marked(*image, 350, 425)) << "the turned bottom, there only after the resize";
  EXPECT_TRUE(marked(*image, 425, 150)) << "the turned right side";
  EXPECT_FALSE(marked(*image, 470, 200)) << "the top before the turn";
  EXPECT_FALSE(marked(*image, 230, 300)) << "the left side before the turn";
}

}  // namespace
}  // namespace vexlo::capture
