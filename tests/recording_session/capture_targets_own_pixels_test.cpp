// The launcher's window pictures under a window manager: of two solid
// windows that overlap on the screen, each picture holds its own colour
// only, the lower one's none of the window lying over it.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "vexlo/image_codec/image_codec.h"
#include "vexlo/recording_session/capture_targets.h"
// Last: Xlib's macros (Bool, Status) would rename names above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include "../capture/x11_fixture.h"
#include "../capture/program_fixture.h"
#include "../capture/overlay_probe.h"

namespace vexlo::recording_session {
namespace {

using namespace std::chrono_literals;

using test::wait_for;
using test::WindowManager;

std::uint32_t screen_pixel(Display* d, int x, int y) {
  XImage* image = XGetImage(d, DefaultRootWindow(d), x, y, 1, 1, AllPlanes, ZPixmap);
  if (!image) return 0xFFFFFFFF;
  const std::uint32_t px = static_cast<std::uint32_t>(XGetPixel(image, 0, 0)) & 0xFFFFFF;
  XDestroyImage(image);
  return px;
}

// Reparented into a frame of the window manager and shown.
bool framed(Display* d, Window w) {
  Window root = 0, parent = 0, *children = nullptr;
  unsigned n = 0;
  if (!XQueryTree(d, w, &root, &parent, &children, &n)) return false;
  if (children) XFree(children);
  XWindowAttributes a{};
  return parent != root && XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable;
}

// A window mapped while the window manager is still taking over the
// screen may be left alone: mapped again until it is framed.
bool frame(Display* d, Window w) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    if (wait_for([&] { return framed(d, w); }, 2s)) return true;
    XUnmapWindow(d, w);
    XMapWindow(d, w);
    XSync(d, False);
  }
  return false;
}

std::pair<int, int> origin(Display* d, Window w) {
  int x = 0, y = 0;
  Window child = 0;
  XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &x, &y, &child);
  return {x, y};
}

// The pixels of a thumbnail that are not `colour` (0xRRGGBB, opaque), or -1
// when it is no 240 x 135 PNG.
long foreign_pixels(const std::string& url, std::uint32_t colour) {
  const std::string prefix = "data:image/png;base64,";
  if (url.rfind(prefix, 0) != 0) return -1;
  auto bytes = capture::decode_base64_strict(std::string_view(url).substr(prefix.size()));
  if (!bytes.ok()) return -1;
  auto image = capture::decode_image(*bytes);
  if (!image.ok() || image->width != 240 || image->height != 135) return -1;
  long foreign = 0;
  for (std::size_t i = 0; i + 3 < image->pixels.size(); i += 4) {
    const std::uint32_t rgb = (std::uint32_t{image->pixels[i]} << 16) | (std::uint32_t{image->pixels[i + 1]} << 8) |
                              image->pixels[i + 2];
    if (rgb != colour || image->pixels[i + 3] != 255) ++foreign;
  }
  return foreign;
}

const json::Value* find(const json::Value& targets, const std::string& id) {
  for (const auto& t : targets)
    if (t.at("id").get<std::string>() == id) return &t;
  return nullptr;
}

TEST(PresentationCaptureTargetsOwnPixels, OverlappingWindowsEachShowOnlyThemselves) {
  Display* d = XOpenDisplay(nullptr);
  ASSERT_NE(d, nullptr);
  WindowManager wm;
  ASSERT_TRUE(wm.wait_running(d)) << "openbox did not start";
  constexpr std::uint32_t kRed = 0xD02020, kGreen = 0x20D020;
  test::X11Painter painter;
  ASSERT_TRUE(painter.ok());
  const auto lower = painter.map_window(100, 100, 480, 270, "Lower", test::kOtherProcess, kRed);
  const auto upper = painter.map_window(300, 200, 480, 270, "Upper", test::kOtherProcess + 1, kGreen);
  ASSERT_TRUE(frame(d, lower) && frame(d, upper)) << "openbox framed no window";
  // The window manager places new windows where it likes: the upper one is
  // moved over the lower one's lower right part, so that a cut from the
  // screen would mix the colours.
  const auto [lx, ly] = origin(d, lower);
  XMoveWindow(d, upper, lx + 200, ly + 100);
  XRaiseWindow(d, upper);
  XSync(d, False);
  ASSERT_TRUE(wait_for([&] {
    return screen_pixel(d, lx + 300, ly + 200) == kGreen && screen_pixel(d, lx + 50, ly + 50) == kRed;
  }, 20s)) << "the windows do not overlap as placed";

  const json::Value targets = capture_presentation_targets_now(Language::English);
  const json::Value* low = find(targets, "window:" + std::to_string(lower));
  const json::Value* up = find(targets, "window:" + std::to_string(upper));
  ASSERT_NE(low, nullptr) << json::to_compact(targets).substr(0, 300);
  ASSERT_NE(up, nullptr);
  EXPECT_EQ(foreign_pixels(low->at("thumbnailDataUrl").get<std::string>(), kRed), 0);
  EXPECT_EQ(foreign_pixels(up->at("thumbnailDataUrl").get<std::string>(), kGreen), 0);
  XCloseDisplay(d);
}

}  // namespace
}  // namespace vexlo::recording_session
