// Recording frames from X11 over XCB, on a connection of the source's own:
// an area of the root window by MIT-SHM into one reused segment (a plain
// GetImage without the extension), a window from its XComposite pixmap. The
// pointer comes from XFixes and is drawn in when asked for. Our own windows
// are kept out of an area (see own_window_eraser_xcb.h).
#include <sys/ipc.h>
#include <sys/shm.h>
#include <time.h>
#include <xcb/composite.h>
#include <xcb/randr.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>

#include "own_window_eraser_xcb.h"
#include "vexlo/platform/recording_frames.h"

namespace vexlo::platform {
namespace {

template <class T>
struct Freed {
  T* p;
  explicit Freed(T* v) : p(v) {}
  ~Freed() { std::free(p); }
  T* operator->() const { return p; }
  explicit operator bool() const { return p != nullptr; }
};

Error source_error(std::string message) { return make_error(kFrameSourceError, std::move(message)); }

std::int64_t now_100ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 10'000'000 + ts.tv_nsec / 100;
}

struct MonitorRect {
  std::int64_t left = 0, top = 0, right = 0, bottom = 0;
};

// Squared distance from a point to a rectangle (0 inside it).
std::int64_t distance_to(const MonitorRect& m, std::int64_t x, std::int64_t y) {
  const std::int64_t dx = x < m.left ? m.left - x : (x >= m.right ? x - m.right + 1 : 0);
  const std::int64_t dy = y < m.top ? m.top - y : (y >= m.bottom ? y - m.bottom + 1 : 0);
  return dx * dx + dy * dy;
}

// The monitor nearest the area's centre, from the server's monitor list;
// the whole screen where it lists none.
MonitorRect original_monitor(xcb_connection_t* c, const xcb_screen_t* screen, const FrameSourceTarget& area) {
  MonitorRect whole{0, 0, screen->width_in_pixels, screen->height_in_pixels};
  const auto* randr = xcb_get_extension_data(c, &xcb_randr_id);
  if (!randr || !randr->present) return whole;
  Freed<xcb_randr_query_version_reply_t> v(xcb_randr_query_version_reply(c, xcb_randr_query_version(c, 1, 5), nullptr));
  if (!v || (v->major_version == 1 && v->minor_version < 5)) return whole;
  Freed<xcb_randr_get_monitors_reply_t> r(
      xcb_randr_get_monitors_reply(c, xcb_randr_get_monitors(c, screen->root, 1), nullptr));
  if (!r) return whole;
  const std::int64_t cx = std::int64_t{area.x} + area.width / 2, cy = std::int64_t{area.y} + area.height / 2;
  std::optional<MonitorRect> best;
  for (auto it = xcb_randr_get_monitors_monitors_iterator(r.p); it.rem; xcb_randr_monitor_info_next(&it)) {
    const MonitorRect m{it.data->x, it.data->y, std::int64_t{it.data->x} + it.data->width,
                        std::int64_t{it.data->y} + it.data->height};
    if (!best || distance_to(m, cx, cy) < distance_to(*best, cx, cy)) best = m;
  }
  return best.value_or(whole);
}

void sleep_until_100ns(std::int64_t when) {
  timespec ts{static_cast<time_t>(when / 10'000'000), static_cast<long>(when % 10'000'000) * 100};
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
  }
}

class XcbFrameSource final : public RecordingFrameSource {
 public:
  XcbFrameSource(xcb_connection_t* c, const FrameSourceTarget& target, bool draw_pointer, std::uint32_t fps)
      : c_(c), target_(target), draw_pointer_(draw_pointer), fps_(fps) {}
  ~XcbFrameSource() override {
    release_segment();
    eraser_.reset();
    if (redirected_) xcb_composite_unredirect_window(c_, static_cast<xcb_window_t>(target_.window_id),
                                                     XCB_COMPOSITE_REDIRECT_AUTOMATIC);
    xcb_disconnect(c_);
  }

  Status open() {
    if (xcb_connection_has_error(c_)) return source_error("cannot connect to the X server");
    root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
    const auto* shm = xcb_get_extension_data(c_, &xcb_shm_id);
    shm_available_ = shm && shm->present;
    if (draw_pointer_) {
      const auto* xfixes = xcb_get_extension_data(c_, &xcb_xfixes_id);
      if (xfixes && xfixes->present) {
        Freed<xcb_xfixes_query_version_reply_t> v(
            xcb_xfixes_query_version_reply(c_, xcb_xfixes_query_version(c_, 4, 0), nullptr));
        pointer_available_ = static_cast<bool>(v);
      }
    }
    if (target_.window) {
      const auto* composite = xcb_get_extension_data(c_, &xcb_composite_id);
      if (!composite || !composite->present) return source_error("window capture needs the Composite extension");
      Freed<xcb_composite_query_version_reply_t> v(
          xcb_composite_query_version_reply(c_, xcb_composite_query_version(c_, 0, 4), nullptr));
      // Without a compositing manager the window's pixels exist off screen
      // only while it is redirected; an automatic redirection changes
      // nothing on the screen.
      xcb_composite_redirect_window(c_, static_cast<xcb_window_t>(target_.window_id),
                                    XCB_COMPOSITE_REDIRECT_AUTOMATIC);
      redirected_ = true;
      Freed<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(
          c_, xcb_get_geometry(c_, static_cast<xcb_drawable_t>(target_.window_id)), nullptr));
      if (!g) return source_error("the window is gone");
      target_.width = g->width;
      target_.height = g->height;
      Freed<xcb_translate_coordinates_reply_t> origin(xcb_translate_coordinates_reply(
          c_, xcb_translate_coordinates(c_, static_cast<xcb_window_t>(target_.window_id), root_, 0, 0), nullptr));
      if (origin) {
        target_.x = origin->dst_x;
        target_.y = origin->dst_y;
      }
      window_alpha_ = g->depth == 32;
    }
    if (target_.width == 0 || target_.height == 0) return source_error("the recording area is empty");
    if (!target_.window) {
      eraser_.emplace(c_, root_);
      monitor_ = original_monitor(c_, xcb_setup_roots_iterator(xcb_get_setup(c_)).data, target_);
    }
    start_ = now_100ns();
    return ok_status();
  }

  Result<std::optional<BgraFrame>> next_frame(std::uint32_t timeout_ms) override {
    const std::int64_t now = now_100ns();
    std::uint64_t tick = ticks_;
    if (tick_time(tick) > now + std::int64_t{timeout_ms} * 10'000) {
      sleep_until_100ns(now + std::int64_t{timeout_ms} * 10'000);
      return std::optional<BgraFrame>();
    }
    const bool in_time = now <= tick_time(tick);
    // A caller that comes late has had no picture to miss (the worker fills
    // its own gaps): it gets the newest tick that has come.
    if (in_time)
      sleep_until_100ns(tick_time(tick));
    else
      tick = std::max(tick, due_at(now));
    BgraFrame frame;
    frame.time = tick_time(tick);
    VX_TRY(grab(frame));
    // Ticks that pass while a grab called in time still runs are pictures
    // lost.
    const std::uint64_t due = due_at(now_100ns());
    if (in_time && due > tick + 1) dropped_ += due - tick - 1;
    ticks_ = std::max(tick + 1, due);
    return std::optional<BgraFrame>(std::move(frame));
  }

  void discard_queued() override {}
  void reuse(std::vector<std::uint8_t> pixels) override {
    if (pixels.capacity() > spare_.capacity()) spare_ = std::move(pixels);
  }
  CropRect crop() const override {
    return {0, 0, static_cast<std::int32_t>(target_.width), static_cast<std::int32_t>(target_.height)};
  }
  std::uint64_t dropped_frames() const override { return dropped_; }
  FrameSourceTarget recorded() const override { return target_; }
  std::string_view backend() const override {
    if (target_.window) return "x11-composite";
    return shm_available_ ? "x11-shm" : "x11-getimage";
  }

  std::int64_t tick_time(std::uint64_t tick) const {
    return start_ + static_cast<std::int64_t>(static_cast<__int128>(tick) * 10'000'000 / std::max<std::uint32_t>(fps_, 1));
  }
  // The newest tick that has come by `when`.
  std::uint64_t due_at(std::int64_t when) const {
    return static_cast<std::uint64_t>(static_cast<__int128>(std::max<std::int64_t>(when - start_, 0)) *
                                      std::max<std::uint32_t>(fps_, 1) / 10'000'000);
  }

  Result<BgraFrame> grab_area(const FrameSourceTarget& area) override {
    if (target_.window) return source_error("recording area cannot change for a window source");
    if (area.width == 0 || area.height == 0) return source_error("the recording area is empty");
    if (area.x < monitor_.left || area.y < monitor_.top || std::int64_t{area.x} + area.width > monitor_.right ||
        std::int64_t{area.y} + area.height > monitor_.bottom)
      return source_error("recording area must fit inside its original monitor with even dimensions");
    const FrameSourceTarget current = target_;
    target_ = area;
    target_.window = false;
    BgraFrame frame;
    frame.time = now_100ns();
    Status grabbed = grab(frame);
    target_ = current;
    VX_TRY(std::move(grabbed));
    return frame;
  }

  void aim(const FrameSourceTarget& area) override {
    if (target_.window) return;
    target_ = area;
    target_.window = false;
  }

 private:
  Status grab(BgraFrame& frame) {
    frame.width = target_.width;
    frame.height = target_.height;
    frame.stride = target_.width * 4;
    // Every byte is written below: by the copy, or by the padding of a
    // window smaller than the recording.
    frame.pixels = std::move(spare_);
    spare_ = {};
    frame.pixels.resize(std::size_t{frame.stride} * frame.height);
    xcb_drawable_t drawable = root_;
    std::int32_t x = target_.x, y = target_.y;
    std::uint32_t w = target_.width, h = target_.height;
    xcb_pixmap_t pixmap = 0;
    if (target_.window) {
      pixmap = xcb_generate_id(c_);
      xcb_generic_error_t* e = xcb_request_check(
          c_, xcb_composite_name_window_pixmap_checked(c_, static_cast<xcb_window_t>(target_.window_id), pixmap));
      if (e) {
        std::free(e);
        return source_error("the window is gone");
      }
      Freed<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(c_, xcb_get_geometry(c_, pixmap), nullptr));
      if (!g) {
        xcb_free_pixmap(c_, pixmap);
        return source_error("the window is gone");
      }
      drawable = pixmap;
      x = y = 0;
      // A window that changed size keeps the recording's size: cut or pad.
      w = std::min<std::uint32_t>(g->width, target_.width);
      h = std::min<std::uint32_t>(g->height, target_.height);
      if (w < target_.width || h < target_.height) std::fill(frame.pixels.begin(), frame.pixels.end(), std::uint8_t{0});
    }
    Status s = copy_image(drawable, x, y, w, h, frame);
    if (pixmap) xcb_free_pixmap(c_, pixmap);
    VX_TRY(std::move(s));
    if (eraser_) eraser_->erase(frame, x, y);
    // Only the shared-memory and window methods draw the pointer; the
    // plain-request fallback never does.
    if (pointer_available_ && (shm_available_ || target_.window)) draw_pointer(frame);
    return ok_status();
  }

  Status copy_image(xcb_drawable_t drawable, std::int32_t x, std::int32_t y, std::uint32_t w, std::uint32_t h,
                    BgraFrame& frame) {
    const std::size_t bytes = std::size_t{w} * h * 4;
    if (shm_available_ && ensure_segment(bytes)) {
      Freed<xcb_shm_get_image_reply_t> r(xcb_shm_get_image_reply(
          c_,
          xcb_shm_get_image(c_, drawable, static_cast<std::int16_t>(x), static_cast<std::int16_t>(y),
                            static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h), ~0u,
                            XCB_IMAGE_FORMAT_Z_PIXMAP, segment_, 0),
          nullptr));
      if (r) {
        copy_rows(static_cast<const std::uint8_t*>(segment_addr_), w, h, frame);
        return ok_status();
      }
      shm_available_ = false;  // fall back to plain requests from now on
    }
    Freed<xcb_get_image_reply_t> r(xcb_get_image_reply(
        c_,
        xcb_get_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, static_cast<std::int16_t>(x),
                      static_cast<std::int16_t>(y), static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h), ~0u),
        nullptr));
    if (!r || static_cast<std::size_t>(xcb_get_image_data_length(r.p)) < bytes)
      return source_error("the X server refused the screen image");
    copy_rows(xcb_get_image_data(r.p), w, h, frame);
    return ok_status();
  }

  // Only a window's picture is blended by its alpha; for an area of the
  // screen the fourth byte is never read, so it is not made opaque. A
  // 32-bit window's alpha is real (its rounded, see-through corners) and is
  // kept for the corner repair; a depth-24 visual leaves that byte undefined.
  void copy_rows(const std::uint8_t* src, std::uint32_t w, std::uint32_t h, BgraFrame& frame) const {
    const bool make_opaque = target_.window && !window_alpha_;
    if (!make_opaque && w * 4 == frame.stride) {
      std::memcpy(frame.pixels.data(), src, std::size_t{frame.stride} * h);
      return;
    }
    for (std::uint32_t row = 0; row < h; ++row) {
      std::uint8_t* dst = frame.pixels.data() + std::size_t{row} * frame.stride;
      std::memcpy(dst, src + std::size_t{row} * w * 4, std::size_t{w} * 4);
      if (make_opaque)
        for (std::uint32_t i = 0; i < w; ++i) dst[i * 4 + 3] = 255;
    }
  }

  bool ensure_segment(std::size_t bytes) {
    if (segment_addr_ && segment_bytes_ >= bytes) return true;
    release_segment();
    const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (id < 0) return false;
    void* addr = shmat(id, nullptr, 0);
    if (addr == reinterpret_cast<void*>(-1)) {
      shmctl(id, IPC_RMID, nullptr);
      return false;
    }
    const xcb_shm_seg_t seg = xcb_generate_id(c_);
    xcb_generic_error_t* e = xcb_request_check(c_, xcb_shm_attach_checked(c_, seg, static_cast<std::uint32_t>(id), 0));
    shmctl(id, IPC_RMID, nullptr);  // gone once both sides detach
    if (e) {
      std::free(e);
      shmdt(addr);
      return false;
    }
    segment_ = seg;
    segment_addr_ = addr;
    segment_bytes_ = bytes;
    return true;
  }

  void release_segment() {
    if (!segment_addr_) return;
    xcb_shm_detach(c_, segment_);
    xcb_flush(c_);
    shmdt(segment_addr_);
    segment_addr_ = nullptr;
    segment_bytes_ = 0;
  }

  // The pointer's image is premultiplied ARGB: "over" is src + dst * (1 - a).
  void draw_pointer(BgraFrame& frame) {
    Freed<xcb_xfixes_get_cursor_image_reply_t> r(
        xcb_xfixes_get_cursor_image_reply(c_, xcb_xfixes_get_cursor_image(c_), nullptr));
    if (!r) return;
    std::int32_t ox = target_.x, oy = target_.y;
    if (target_.window) {
      Freed<xcb_translate_coordinates_reply_t> t(xcb_translate_coordinates_reply(
          c_, xcb_translate_coordinates(c_, static_cast<xcb_window_t>(target_.window_id), root_, 0, 0), nullptr));
      if (!t) return;
      ox = t->dst_x;
      oy = t->dst_y;
    }
    const std::uint32_t* image = xcb_xfixes_get_cursor_image_cursor_image(r.p);
    const std::int32_t left = r->x - r->xhot - ox, top = r->y - r->yhot - oy;
    for (std::int32_t j = 0; j < r->height; ++j) {
      const std::int32_t fy = top + j;
      if (fy < 0 || fy >= static_cast<std::int32_t>(frame.height)) continue;
      for (std::int32_t i = 0; i < r->width; ++i) {
        const std::int32_t fx = left + i;
        if (fx < 0 || fx >= static_cast<std::int32_t>(frame.width)) continue;
        const std::uint32_t argb = image[j * r->width + i];
        const std::uint32_t a = argb >> 24;
        if (a == 0) continue;
        std::uint8_t* px = frame.pixels.data() + std::size_t(fy) * frame.stride + std::size_t(fx) * 4;
        const std::uint32_t src[3] = {argb & 0xff, (argb >> 8) & 0xff, (argb >> 16) & 0xff};
        for (int k = 0; k < 3; ++k) px[k] = static_cast<std::uint8_t>(std::min<std::uint32_t>(255, src[k] + px[k] * (255 - a) / 255));
      }
    }
  }

  xcb_connection_t* c_;
  FrameSourceTarget target_;
  bool draw_pointer_;
  std::uint32_t fps_;
  xcb_window_t root_ = 0;
  // A screen area's monitor when the source opened: a changed area stays
  // inside it.
  MonitorRect monitor_;
  bool shm_available_ = false;
  bool pointer_available_ = false;
  bool redirected_ = false;
  bool window_alpha_ = false;  // a 32-bit window: its pictures carry alpha
  std::optional<OwnWindowEraser> eraser_;
  xcb_shm_seg_t segment_ = 0;
  void* segment_addr_ = nullptr;
  std::size_t segment_bytes_ = 0;
  std::int64_t start_ = 0;
  std::uint64_t ticks_ = 0;
  std::uint64_t dropped_ = 0;
  std::vector<std::uint8_t> spare_;
};

}  // namespace

Result<std::unique_ptr<RecordingFrameSource>> open_recording_frame_source(const FrameSourceTarget& target,
                                                                          bool draw_pointer, std::uint32_t fps) {
  auto source = std::make_unique<XcbFrameSource>(xcb_connect(nullptr, nullptr), target, draw_pointer, fps);
  VX_TRY(source->open());
  return std::unique_ptr<RecordingFrameSource>(std::move(source));
}

}  // namespace vexlo::platform
