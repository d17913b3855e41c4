#pragma once
// A window of ours that moves at 60 frames a second: red on the left, white
// on the right, and along the bottom a black block that steps every frame
// and a frame counter in binary (16 cells of 20 pixels from the left, in the
// bottom 20 rows, black = 1), so a recording shows which painted frames it
// holds.

#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

namespace vexlo::recording {

class MovingPainter {
 public:
  static constexpr int kWidth = 320, kHeight = 240, kStrip = 40;

  MovingPainter(int width = kWidth, int height = kHeight) : width_(width), height_(height) {
    c_ = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c_)) return;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    window_ = xcb_generate_id(c_);
    const std::uint32_t values[] = {screen->black_pixel, 1};
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0, static_cast<std::uint16_t>(width_),
                      static_cast<std::uint16_t>(height_), 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT,
                      values);
    xcb_map_window(c_, window_);
    gc_ = xcb_generate_id(c_);
    xcb_create_gc(c_, gc_, window_, 0, nullptr);
    xcb_flush(c_);
    thread_ = std::thread([this] { run(); });
  }
  ~MovingPainter() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (c_) xcb_disconnect(c_);
  }
  bool ok() const { return c_ && !xcb_connection_has_error(c_) && window_ != 0; }
  std::uint64_t painted() const { return frame_.load(); }
  xcb_window_t window() const { return window_; }

 private:
  void fill(std::uint32_t colour, int x, int y, int w, int h) {
    xcb_change_gc(c_, gc_, XCB_GC_FOREGROUND, &colour);
    const xcb_rectangle_t r{static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), static_cast<std::uint16_t>(w),
                            static_cast<std::uint16_t>(h)};
    xcb_poly_fill_rectangle(c_, window_, gc_, 1, &r);
  }

  void run() {
    const auto start = std::chrono::steady_clock::now();
    for (std::uint64_t n = 0; !stop_; ++n) {
      fill(0xff0000, 0, 0, width_ / 2, height_ - kStrip);
      fill(0xffffff, width_ / 2, 0, width_ / 2, height_ - kStrip);
      fill(0x808080, 0, height_ - kStrip, width_, kStrip);
      fill(0x000000, static_cast<int>((n * 4) % static_cast<std::uint64_t>(width_)), height_ - kStrip, 16, kStrip / 2);
      for (int bit = 0; bit < 16; ++bit)
        fill((n >> bit) & 1 ? 0x000000 : 0xffffff, bit * 20, height_ - kStrip / 2, 20, kStrip / 2);
      xcb_aux_sync();
      frame_ = n;
      std::this_thread::sleep_until(start + std::chrono::microseconds((n + 1) * 1'000'000 / 60));
    }
  }
  void xcb_aux_sync() { std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }

  int width_, height_;
  xcb_connection_t* c_ = nullptr;
  xcb_window_t window_ = 0;
  xcb_gcontext_t gc_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<std::uint64_t> frame_{0};
  std::thread thread_;
};

}  // namespace vexlo::recording
