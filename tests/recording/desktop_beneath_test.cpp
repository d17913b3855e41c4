// What a recording shows where the program's own windows stand over the
// bare desktop: the desktop's own picture (the root window's background, as
// a wallpaper sets it), never a black stand-in, both under a window of ours
// that is still shown and where one stood a moment ago; another program's
// window there is painted over the desktop as the screen shows it, and the
// screen keeps no window more than it had.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <array>
#include <cstdlib>
#include <string>
#include <vector>

#include "vexlo/platform/recording_frames.h"

namespace vexlo::recording {
namespace {

constexpr int kScreenW = 1920, kScreenH = 1080;

// The desktop's picture at a point of the screen: no two neighbours alike.
std::array<int, 3> desktop_at(int x, int y) { return {(x * 7) & 0xff, (y * 5) & 0xff, (x + y) & 0xff}; }

class Screen {
 public:
  Screen() : c_(xcb_connect(nullptr, nullptr)) {
    if (xcb_connection_has_error(c_)) return;
    screen_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
  }
  ~Screen() {
    if (!ok()) return;
    // The desktop as the server starts it again, for the tests after.
    const std::uint32_t none[] = {XCB_BACK_PIXMAP_NONE};
    xcb_change_window_attributes(c_, screen_->root, XCB_CW_BACK_PIXMAP, none);
    xcb_disconnect(c_);
  }
  bool ok() const { return !xcb_connection_has_error(c_) && screen_ && screen_->root_depth == 24; }

  // The root's background set to the picture, as a wallpaper setter does.
  void set_desktop() {
    const xcb_pixmap_t pixmap = xcb_generate_id(c_);
    xcb_create_pixmap(c_, 24, pixmap, screen_->root, kScreenW, kScreenH);
    const xcb_gcontext_t gc = xcb_generate_id(c_);
    xcb_create_gc(c_, gc, pixmap, 0, nullptr);
    std::vector<std::uint8_t> row(std::size_t{kScreenW} * 4 * 40);
    for (int y0 = 0; y0 < kScreenH; y0 += 40) {
      for (int y = 0; y < 40; ++y)
        for (int x = 0; x < kScreenW; ++x) {
          const auto p = desktop_at(x, y0 + y);
          std::uint8_t* d = &row[(std::size_t(y) * kScreenW + x) * 4];
          d[0] = static_cast<std::uint8_t>(p[2]), d[1] = static_cast<std::uint8_t>(p[1]);
          d[2] = static_cast<std::uint8_t>(p[0]), d[3] = 0;
        }
      xcb_put_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc, kScreenW, 40, 0, static_cast<std::int16_t>(y0), 0, 24,
                    static_cast<std::uint32_t>(row.size()), row.data());
    }
    const std::uint32_t values[] = {pixmap};
    xcb_change_window_attributes(c_, screen_->root, XCB_CW_BACK_PIXMAP, values);
    xcb_clear_area(c_, 0, screen_->root, 0, 0, 0, 0);
    xcb_free_gc(c_, gc);
    xcb_free_pixmap(c_, pixmap);
    sync();
  }

  // A plain mapped window with a class naming it ours or another program's.
  xcb_window_t window(const std::string& instance, const std::string& klass, std::uint32_t colour, int x, int y, int w,
                      int h) {
    const xcb_window_t window = xcb_generate_id(c_);
    const std::uint32_t values[] = {colour, 1};
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, window, screen_->root, static_cast<std::int16_t>(x),
                      static_cast<std::int16_t>(y), static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h), 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen_->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT,
                      values);
    const std::string wm_class = instance + '\0' + klass + '\0';
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                        static_cast<std::uint32_t>(wm_class.size()), wm_class.data());
    xcb_map_window(c_, window);
    sync();
    return window;
  }
  void hide(xcb_window_t window) {
    xcb_unmap_window(c_, window);
    sync();
  }
  int root_windows() {
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c_, xcb_query_tree(c_, screen_->root), nullptr);
    const int n = tree ? xcb_query_tree_children_length(tree) : -1;
    std::free(tree);
    return n;
  }

 private:
  void sync() { std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }

  xcb_connection_t* c_;
  const xcb_screen_t* screen_ = nullptr;
};

TEST(DesktopBeneath, OwnWindowsOverTheDesktopLeaveTheDesktopInTheRecording) {
  Screen screen;
  if (!screen.ok()) GTEST_SKIP() << "no 24-bit X display";
  screen.set_desktop();
  // The countdown over the middle of the area, another program's window
  // half under it, and the control bar that was just hidden.
  screen.window("recording-countdown", "Vexlo", 0xf0f0f0, 300, 200, 188, 188);
  screen.window("editor", "Other", 0x2040c0, 200, 300, 150, 60);
  const xcb_window_t controls = screen.window("recording-controls", "Vexlo", 0x303030, 120, 120, 120, 40);
  screen.hide(controls);
  const int windows = screen.root_windows();

  const platform::FrameSourceTarget area{false, 0, 100, 100, 600, 400};
  auto source = platform::open_recording_frame_source(area, false, 30);
  ASSERT_TRUE(source.ok()) << source.error().message;
  auto frame = (*source)->grab_area(area);
  ASSERT_TRUE(frame.ok()) << frame.error().message;
  const auto rgb = [&](int x, int y) {
    const std::uint8_t* p = &frame->pixels[std::size_t(y - area.y) * frame->stride + std::size_t(x - area.x) * 4];
    return std::array<int, 3>{p[2], p[1], p[0]};
  };
  struct Case {
    const char* what;
    int x, y;
    std::array<int, 3> expected;
  };
  for (const Case& c : {Case{"the desktop under the countdown", 400, 250, desktop_at(400, 250)},
                        Case{"the desktop at the countdown's corner", 487, 387, desktop_at(487, 387)},
                        Case{"the other window under the countdown", 320, 330, {0x20, 0x40, 0xc0}},
                        Case{"the other window beside the countdown", 250, 330, {0x20, 0x40, 0xc0}},
                        Case{"the desktop where the control bar stood", 150, 140, desktop_at(150, 140)},
                        Case{"the desktop away from every window", 650, 450, desktop_at(650, 450)}})
    EXPECT_EQ(rgb(c.x, c.y), c.expected) << c.what;
  // Every pixel under the countdown that no other window covers.
  int wrong = 0;
  for (int y = 200; y < 388; ++y)
    for (int x = 300; x < 488; ++x)
      if (!(y >= 300 && y < 360 && x < 350) && rgb(x, y) != desktop_at(x, y)) ++wrong;
  EXPECT_EQ(wrong, 0) << "pixels under the countdown that are not the desktop";
  EXPECT_EQ(screen.root_windows(), windows) << "the recording left a window on the screen";
}

}  // namespace
}  // namespace vexlo::recording
