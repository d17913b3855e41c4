// A 32-bit window with see-through rounded corners, recorded as a window
// source: its pictures keep the real alpha, and the corner repair turns the
// corners into the colour inward, opaque, while the rest stays exact.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <array>
#include <cstdlib>
#include <vector>

#include "vexlo/platform/recording_frames.h"
#include "vexlo/recording/window_alpha.h"

namespace vexlo::recording {
namespace {

constexpr int kSide = 64;
// Three different values in the B, G, R byte order the frames are compared in, so swapped channels
// would fail the comparison.
constexpr std::uint8_t kBlue = 0x30, kGreen = 0x90, kRed = 0xc0;

// A depth-32 window showing opaque colour with its 3 x 3 corner squares
// fully transparent (premultiplied, so black with alpha 0).
class ArgbWindow {
 public:
  // Both early returns leave window_ at 0, which ok() reports as false, so a missing display or
  // visual shows up in the test's first assertion.
  ArgbWindow() {
    c_ = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c_)) return;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    const xcb_visualid_t visual = argb_visual(screen);
    if (!visual) return;
    const xcb_colormap_t colormap = xcb_generate_id(c_);
    xcb_create_colormap(c_, XCB_COLORMAP_ALLOC_NONE, colormap, screen->root, visual);
    window_ = xcb_generate_id(c_);
    // X reads these in ascending order of the mask bits: back pixel, border pixel,
    // override-redirect, colormap. The border pixel and colormap must be given because a visual
    // unlike the parent's cannot inherit them; the server would answer BadMatch. Override-redirect
    // keeps a window manager from reparenting or resizing the window, so it stays kSide square.
    const std::uint32_t values[] = {0, 0, 1, colormap};
    xcb_create_window(c_, 32, window_, screen->root, 10, 10, kSide, kSide, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_COLORMAP, values);
    xcb_map_window(c_, window_);
    gc_ = xcb_generate_id(c_);
    xcb_create_gc(c_, gc_, window_, 0, nullptr);
    sync();
  }
  // Closing the connection also makes the server free the window, colormap and graphics context,
  // so none is released by hand.
  ~ArgbWindow() {
    if (c_) xcb_disconnect(c_);
  }
  bool ok() const { return c_ && !xcb_connection_has_error(c_) && window_ != 0; }
  xcb_window_t window() const { return window_; }

  // Folds each coordinate to its distance from the nearer edge, so one test covers all four
  // corners: (62, 1) gives 1 and 1, transparent; (3, 0) gives 3 and 0, opaque.
  static bool transparent_at(int x, int y) {
    const int ex = std::min(x, kSide - 1 - x), ey = std::min(y, kSide - 1 - y);
    return ex < 3 && ey < 3;
  }
  // Needs ok() to be true, as it draws through window_ and gc_.
  void paint() {
    std::vector<std::uint8_t> pixels(std::size_t{kSide} * kSide * 4);
    for (int y = 0; y < kSide; ++y)
      for (int x = 0; x < kSide; ++x) {
        std::uint8_t* p = &pixels[(std::size_t(y) * kSide + x) * 4];
        const std::array<std::uint8_t, 4> v =
            transparent_at(x, y) ? std::array<std::uint8_t, 4>{0, 0, 0, 0}
                                 : std::array<std::uint8_t, 4>{kBlue, kGreen, kRed, 255};
        std::copy(v.begin(), v.end(), p);
      }
    xcb_put_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, window_, gc_, kSide, kSide, 0, 0, 0, 32,
                  static_cast<std::uint32_t>(pixels.size()), pixels.data());
    sync();
  }

 private:
  // Returns 0, which is no valid visual id, when the screen has no 32-bit TrueColor visual.
  xcb_visualid_t argb_visual(const xcb_screen_t* screen) {
    for (auto d = xcb_screen_allowed_depths_iterator(screen); d.rem; xcb_depth_next(&d)) {
      if (d.data->depth != 32) continue;
      for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v))
        if (v.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR) return v.data->visual_id;
    }
    return 0;
  }
  // Requests are buffered and handled in order, so waiting for this reply flushes them and proves
  // the server has processed the earlier ones. The reply is malloc'd by xcb and freed here.
  void sync() { std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }

  xcb_connection_t* c_ = nullptr;
  xcb_window_t window_ = 0;
  xcb_gcontext_t gc_ = 0;
};

std::array<std::uint8_t, 4> at(const platform::BgraFrame& f, int x, int y) {
  // Rows are stepped by stride, not width * 4, since a frame's rows may be padded.
  const std::uint8_t* p = f.pixels.data() + std::size_t(y) * f.stride + std::size_t(x) * 4;
  return {p[0], p[1], p[2], p[3]};
}

TEST(WindowSourceAlpha, TransparentCornersReachTheRepairAndAreRepaired) {
  ArgbWindow window;
  ASSERT_TRUE(window.ok()) << "the X server offers no 32-bit visual";
  window.paint();
  auto source = platform::open_recording_frame_source({true, window.window(), 0, 0, 0, 0}, false, 30);
  ASSERT_TRUE(source.ok()) << source.error().message;
  std::optional<platform::BgraFrame> frame;
  // A successful call may still carry no frame, so it is asked up to 20 times; an error ends the
  // test at once.
  for (int i = 0; i < 20 && !frame; ++i) {
    auto next = (*source)->next_frame(1000);
    ASSERT_TRUE(next.ok()) << next.error().message;
    frame = std::move(*next);
  }
  ASSERT_TRUE(frame);
  ASSERT_EQ(frame->width, std::uint32_t{kSide});
  ASSERT_EQ(frame->height, std::uint32_t{kSide});
  const std::array<std::uint8_t, 4> opaque{kBlue, kGreen, kRed, 255};
  // The four extreme corners plus (2, 1), which lies inside the 3 x 3 square. This must be checked
  // before the repair, which rewrites the frame in place.
  for (const auto& [x, y] : std::vector<std::pair<int, int>>{{0, 0}, {kSide - 1, 0}, {0, kSide - 1}, {kSide - 1, kSide - 1}, {2, 1}})
    EXPECT_EQ(at(*frame, x, y)[3], 0) << "the window's own alpha is kept at " << x << "," << y;
  EXPECT_EQ(at(*frame, 32, 32), opaque);

  apply_window_alpha(*frame);
  // Covers all 4096 pixels: the 36 corner ones must have taken the colour, and the others must be
  // unchanged.
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) ASSERT_EQ(at(*frame, x, y), opaque) << x << "," << y;
}

TEST(WindowAlphaDimensions, RefusesSidesOutsideTwoTo16384) {
  struct Case {
    std::uint32_t w, h;
    const char* refusal;  // nullptr: accepted
  };
  // Both limits are accepted themselves, and each side is pushed past them separately, so a check
  // on only one side would fail.
  for (const Case& c : {Case{2, 2, nullptr}, Case{16384, 16384, nullptr}, Case{1, 40, "unsupported window-alpha texture dimensions 1x40"},
                        Case{40, 1, "unsupported window-alpha texture dimensions 40x1"},
                        Case{16385, 100, "unsupported window-alpha texture dimensions 16385x100"},
                        Case{100, 16385, "unsupported window-alpha texture dimensions 100x16385"},
                        Case{0, 0, "unsupported window-alpha texture dimensions 0x0"}}) {
    const Status s = check_window_alpha_dimensions(c.w, c.h);
    if (!c.refusal) {
      EXPECT_TRUE(s.ok()) << c.w << "x" << c.h;
    } else {
      // Stops here if the size was accepted, because there would be no error to read below.
      ASSERT_FALSE(s.ok()) << c.w << "x" << c.h;
      EXPECT_EQ(s.error().message, c.refusal);
    }
  }
}

}  // namespace
}  // namespace vexlo::recording
