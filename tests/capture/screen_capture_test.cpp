// The X11 capture layer against a real X server (Xvfb): exact pixels, the
// RandR monitor list and the window walk.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "vexlo/platform/screen_capture.h"
#include "x11_fixture.h"

extern char** environ;

namespace vexlo::platform {
namespace {

using test::X11Painter;

class ScreenCaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(painter.ok());
    auto opened = open_screen_capture();
    ASSERT_TRUE(opened.ok()) << opened.error().message;
    capture = std::move(opened).value();
  }
  X11Painter painter;
  std::unique_ptr<ScreenCapture> capture;
};

void expect_pattern(const RgbaPixels& img, int origin_x, int origin_y) {
  std::size_t mismatches = 0;
  for (std::uint32_t y = 0; y < img.height; ++y) {
    for (std::uint32_t x = 0; x < img.width; ++x) {
      const std::uint32_t want = X11Painter::pattern(origin_x + static_cast<int>(x), origin_y + static_cast<int>(y));
      const std::uint8_t* p = img.data.get() + (std::size_t{y} * img.width + x) * 4;
      const bool same = p[0] == ((want >> 16) & 0xFF) && p[1] == ((want >> 8) & 0xFF) && p[2] == (want & 0xFF) && p[3] == 255;
      if (!same && ++mismatches <= 3)
        ADD_FAILURE() << "pixel " << x << "," << y << " is " << int(p[0]) << "," << int(p[1]) << "," << int(p[2]) << ","
                      << int(p[3]) << " instead of " << std::hex << want;
    }
  }
  EXPECT_EQ(mismatches, 0u);
}

TEST_F(ScreenCaptureTest, GrabsTheWholeScreenExactly) {
  painter.paint_pattern();
  auto monitors = capture->monitors();
  ASSERT_TRUE(monitors.ok()) << monitors.error().message;
  ASSERT_FALSE(monitors->empty());
  CaptureMonitor whole;
  whole.width = painter.width();
  whole.height = painter.height();
  ASSERT_TRUE(capture->flush(false).ok());
  auto img = capture->grab(whole);
  ASSERT_TRUE(img.ok()) << img.error().message;
  EXPECT_EQ(img->width, static_cast<std::uint32_t>(painter.width()));
  EXPECT_EQ(img->height, static_cast<std::uint32_t>(painter.height()));
  expect_pattern(*img, 0, 0);
  // A second grab, of a smaller area, is exact too.
  CaptureMonitor part;
  part.x = 333;
  part.y = 71;
  part.width = 257;
  part.height = 129;
  auto small = capture->grab(part);
  ASSERT_TRUE(small.ok());
  expect_pattern(*small, 333, 71);
}

// The shared-memory segments this process has attached: the lines of its
// map named "SYSV" (the kernel's name for them).
int attached_segments() {
  std::ifstream maps("/proc/self/maps");
  int n = 0;
  for (std::string line; std::getline(maps, line);)
    if (line.find("SYSV") != std::string::npos) ++n;
  return n;
}

// A screen grab holds the monitor's size in shared memory while the server
// writes into it; between captures, which come minutes apart, none of it
// stays with the program, and the next grab is exact again.
TEST_F(ScreenCaptureTest, KeepsNoSharedMemoryBetweenGrabs) {
  painter.paint_pattern();
  const int before = attached_segments();
  CaptureMonitor whole;
  whole.width = painter.width();
  whole.height = painter.height();
  ASSERT_TRUE(capture->flush(false).ok());
  for (int i = 0; i < 2; ++i) {
    auto img = capture->grab(whole);
    ASSERT_TRUE(img.ok()) << img.error().message;
    EXPECT_EQ(attached_segments(), before) << "after grab " << i + 1;
    expect_pattern(*img, 0, 0);
  }
}

// The desktop's scale is its Xft.dpi resource over 96, read with a point
// under a locale whose decimal mark is a comma; outside 48 to 960, or
// unreadable, it is 1.
// A shaped window (xeyes) repaints itself only when told its area was
// uncovered. With no compositing manager, a window hidden over it leaves
// the server's bare background (or its own old pixels) there until xeyes
// has drawn again: the capture started right after the hiding must wait
// for that, and then equals the screen as the server holds it after the
// repaint, pixel for pixel.
TEST_F(ScreenCaptureTest, AWindowJustHiddenOverAShapedWindowLeavesNoGhost) {
  const char* xeyes = "/usr/bin/xeyes";
  if (::access(xeyes, X_OK) != 0) GTEST_SKIP() << "xeyes (x11-apps) is part of the test set-up";
  painter.paint_solid(0x204060);
  char* argv[] = {const_cast<char*>(xeyes), const_cast<char*>("-geometry"), const_cast<char*>("360x300+120+110"),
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
  std::this_thread::sleep_for(std::chrono::seconds(2));  // mapped and drawn
  // The stand-in for the settings window: a card across part of the eyes.
  const xcb_window_t card = painter.map_window(60, 60, 300, 260, "Vexlo", 1, 0xF0F0F0);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  CaptureMonitor covered;
  covered.x = 60;
  covered.y = 60;
  covered.width = 300;
  covered.height = 260;
  auto before = capture->grab(covered);
  ASSERT_TRUE(before.ok()) << before.error().message;

  painter.unmap(card);
  ASSERT_TRUE(capture->flush(true).ok());
  auto captured = capture->grab(covered);
  ASSERT_TRUE(captured.ok()) << captured.error().message;
  std::this_thread::sleep_for(std::chrono::seconds(1));
  auto repainted = capture->grab(covered);
  ASSERT_TRUE(repainted.ok()) << repainted.error().message;

  std::size_t off = 0, changed = 0;
  for (std::size_t i = 0; i < captured->size(); i += 4) {
    if (std::memcmp(captured->data.get() + i, repainted->data.get() + i, 4) != 0) ++off;
    if (std::memcmp(before->data.get() + i, repainted->data.get() + i, 4) != 0) ++changed;
  }
  EXPECT_GT(changed, 1000u) << "the card never covered the eyes";
  EXPECT_EQ(off, 0u) << "pixels of the capture differ from the repainted screen";
}

TEST_F(ScreenCaptureTest, ScaleIsTheXftDpiResource) {
  const std::string saved = std::setlocale(LC_ALL, nullptr);
  ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "de_DE.UTF-8 is not generated; scripts/setup.sh makes it";
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  struct Row {
    std::string resources;
    double scale;
  };
  const Row rows[] = {
      {"Xft.antialias:\t1\nXft.dpi:\t144\nXft.hinting:\t1\n", 1.5},
      {"Xft.dpi: 120.5\n", 120.5 / 96},
      {"Xft.dpi:\t20\n", 1.0},
      {"Xft.dpi:\t2000\n", 1.0},
      {"Xft.dpi:\tmany\n", 1.0},
      {"Xcursor.size:\t24\n", 1.0},
  };
  for (const Row& row : rows) {
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, root, XCB_ATOM_RESOURCE_MANAGER, XCB_ATOM_STRING, 8,
                        static_cast<std::uint32_t>(row.resources.size()), row.resources.data());
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    auto monitors = capture->monitors();
    ASSERT_TRUE(monitors.ok() && !monitors->empty());
    EXPECT_DOUBLE_EQ(monitors->front().scale, row.scale) << row.resources;
  }
  xcb_delete_property(c, root, XCB_ATOM_RESOURCE_MANAGER);
  xcb_flush(c);
  xcb_disconnect(c);
  std::setlocale(LC_ALL, saved.c_str());
}

TEST_F(ScreenCaptureTest, ListsRandrMonitorsAndGrabsEachOne) {
  if (!painter.split_monitors(2)) GTEST_SKIP() << "this X server cannot define RandR monitors";
  painter.paint_pattern();
  auto monitors = capture->monitors();
  painter.clear_monitors(2);
  ASSERT_TRUE(monitors.ok()) << monitors.error().message;
  ASSERT_EQ(monitors->size(), 2u);
  const int half = painter.width() / 2;
  EXPECT_EQ((*monitors)[0].id, "VX-0");
  EXPECT_TRUE((*monitors)[0].primary);
  EXPECT_EQ((*monitors)[1].x, half);
  EXPECT_EQ((*monitors)[1].width, half);
  EXPECT_EQ((*monitors)[1].height, painter.height());
  EXPECT_DOUBLE_EQ((*monitors)[1].scale, 1.0);
  for (const CaptureMonitor& m : *monitors) {
    auto img = capture->grab(m);
    ASSERT_TRUE(img.ok());
    ASSERT_EQ(img->size(), std::size_t(half) * painter.height() * 4);
    expect_pattern(*img, m.x, m.y);
  }
}

TEST_F(ScreenCaptureTest, AMonitorBeyondTheScreenReadsBlackOutside) {
  painter.paint_pattern();
  CaptureMonitor m;
  m.x = painter.width() - 10;
  m.y = 0;
  m.width = 20;
  m.height = 4;
  auto img = capture->grab(m);
  ASSERT_TRUE(img.ok());
  const std::uint8_t* inside = img->data.get();
  const std::uint32_t want = X11Painter::pattern(painter.width() - 10, 0);
  EXPECT_EQ(inside[0], (want >> 16) & 0xFF);
  const std::uint8_t* outside = img->data.get() + 15 * 4;
  EXPECT_EQ(outside[0] | outside[1] | outside[2] | outside[3], 0);
}

const DesktopWindow* find_titled(const std::vector<DesktopWindow>& list, const std::string& title) {
  for (const auto& w : list)
    if (w.title == title) return &w;
  return nullptr;
}

TEST_F(ScreenCaptureTest, ListsWindowsFrontMostFirstWithGeometryAndChildren) {
  auto back = painter.map_window(100, 120, 300, 200, "Back window", 4242);
  painter.map_child(back, 10, 20, 120, 80);
  painter.map_window(150, 160, 400, 250, "Front window", 4243);
  auto hidden = painter.map_window(10, 10, 100, 100, "Hidden window", 4244);
  painter.unmap(hidden);
  auto list = capture->windows();
  ASSERT_TRUE(list.ok()) << list.error().message;
  const DesktopWindow* front = find_titled(*list, "Front window");
  const DesktopWindow* backw = find_titled(*list, "Back window");
  ASSERT_NE(front, nullptr);
  ASSERT_NE(backw, nullptr);
  EXPECT_LT(front, backw) << "front-most first";
  EXPECT_TRUE(front->visible);
  EXPECT_EQ(front->pid, 4243u);
  EXPECT_EQ(backw->rect.left, 100);
  EXPECT_EQ(backw->rect.top, 120);
  EXPECT_EQ(backw->rect.right, 400);
  EXPECT_EQ(backw->rect.bottom, 320);
  ASSERT_EQ(backw->children.size(), 1u);
  EXPECT_EQ(backw->children[0].rect.left, 110);
  EXPECT_EQ(backw->children[0].rect.top, 140);
  EXPECT_EQ(backw->children[0].rect.width(), 120);
  const DesktopWindow* h = find_titled(*list, "Hidden window");
  ASSERT_NE(h, nullptr);
  EXPECT_FALSE(h->visible);
}

}  // namespace
}  // namespace vexlo::platform
