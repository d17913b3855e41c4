#pragma once
// A second X client for the capture tests: paints known pixels on the root
// window, splits the screen into RandR monitors and maps plain windows.
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
// Xlib names a macro after a word the program uses for its own type.
#undef Status
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace vexlo::test {

// Xvfb resets itself whenever its last client leaves, and a client that
// connects during the reset is refused; one connection held for the whole
// test program keeps the server up between tests.
inline void keep_display_alive() {
  static xcb_connection_t* keeper = xcb_connect(nullptr, nullptr);
  (void)keeper;
}

// A process number no process can have (the kernel's limit is 2^22): the
// launcher leaves out the windows of its own process, and a test's own
// number, as the system hands them out again, was once the one a window
// named.
constexpr std::uint32_t kOtherProcess = 4'194'305;

class X11Painter {
 public:
  X11Painter() {
    keep_display_alive();
    c_ = xcb_connect(nullptr, nullptr);
    screen_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
  }
  ~X11Painter() {
    for (xcb_window_t w : windows_) xcb_destroy_window(c_, w);
    xcb_flush(c_);
    xcb_disconnect(c_);
  }
  bool ok() const { return c_ && !xcb_connection_has_error(c_); }
  int width() const { return screen_->width_in_pixels; }
  int height() const { return screen_->height_in_pixels; }

  // The expected colour of the pattern at (x, y): different in every pixel
  // of a 4096-pixel-wide area, so any shift or channel swap shows.
  static std::uint32_t pattern(int x, int y) {
    const std::uint32_t r = static_cast<std::uint32_t>(x * 7 + y * 3) & 0xFF;
    const std::uint32_t g = static_cast<std::uint32_t>(x ^ y) & 0xFF;
    const std::uint32_t b = static_cast<std::uint32_t>(y * 5 + (x >> 8)) & 0xFF;
    return (r << 16) | (g << 8) | b;
  }

  // Paints the pattern over the whole root window, in stripes that fit a
  // request.
  void paint_pattern() {
    xcb_gcontext_t gc = xcb_generate_id(c_);
    xcb_create_gc(c_, gc, screen_->root, 0, nullptr);
    const int w = width();
    const int rows = 64;
    std::vector<std::uint32_t> buf(static_cast<std::size_t>(w) * rows);
    for (int top = 0; top < height(); top += rows) {
      const int n = std::min(rows, height() - top);
      for (int y = 0; y < n; ++y)
        for (int x = 0; x < w; ++x) buf[static_cast<std::size_t>(y) * w + x] = pattern(x, top + y);
      xcb_put_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, screen_->root, gc, static_cast<std::uint16_t>(w),
                    static_cast<std::uint16_t>(n), 0, static_cast<std::int16_t>(top), 0, screen_->root_depth,
                    static_cast<std::uint32_t>(std::size_t(w) * n * 4), reinterpret_cast<const std::uint8_t*>(buf.data()));
    }
    xcb_free_gc(c_, gc);
    sync();
  }

  // One colour over the whole root window.
  void paint_solid(std::uint32_t colour) {
    xcb_gcontext_t gc = xcb_generate_id(c_);
    const std::uint32_t values[] = {colour};
    xcb_create_gc(c_, gc, screen_->root, XCB_GC_FOREGROUND, values);
    const xcb_rectangle_t all{0, 0, static_cast<std::uint16_t>(width()), static_cast<std::uint16_t>(height())};
    xcb_poly_fill_rectangle(c_, screen_->root, gc, 1, &all);
    xcb_free_gc(c_, gc);
    sync();
  }
  // RandR monitors side by side across the screen (RandR 1.5), set through
  // Xlib: XCB's encoding of this request is broken in the packaged version.
  bool split_monitors(int count) {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return false;
    int major = 0, minor = 0;
    if (!XRRQueryVersion(d, &major, &minor) || (major == 1 && minor < 5)) {
      XCloseDisplay(d);
      return false;
    }
    const int w = width() / count;
    // The first monitor takes over the screen's output, which replaces the
    // server's automatic monitor of that output.
    XRRScreenResources* res = XRRGetScreenResources(d, DefaultRootWindow(d));
    const RROutput output = res && res->noutput > 0 ? res->outputs[0] : 0;
    if (res) XRRFreeScreenResources(res);
    for (int i = 0; i < count; ++i) {
      XRRMonitorInfo* m = XRRAllocateMonitor(d, i == 0 && output ? 1 : 0);
      if (i == 0 && output) m->outputs[0] = output;
      const std::string name = "VX-" + std::to_string(i);
      m->name = XInternAtom(d, name.c_str(), False);
      m->primary = i == 0;
      m->automatic = False;
      m->x = i * w;
      m->y = 0;
      m->width = w;
      m->height = height();
      m->mwidth = 300;
      m->mheight = 200;
      XRRSetMonitor(d, DefaultRootWindow(d), m);
      XRRFreeMonitors(m);
    }
    XSync(d, False);
    XCloseDisplay(d);
    sync();
    return true;
  }

  void clear_monitors(int count) {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return;
    for (int i = 0; i < count; ++i) {
      const std::string name = "VX-" + std::to_string(i);
      XRRDeleteMonitor(d, DefaultRootWindow(d), XInternAtom(d, name.c_str(), False));
    }
    XSync(d, False);
    XCloseDisplay(d);
    sync();
  }

  // A mapped top-level window with a title and a pid property.
  xcb_window_t map_window(int x, int y, int w, int h, const std::string& title, std::uint32_t pid,
                          std::uint32_t colour = 0x3366CC) {
    xcb_window_t win = xcb_generate_id(c_);
    const std::uint32_t values[] = {colour};
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, win, screen_->root, static_cast<std::int16_t>(x),
                      static_cast<std::int16_t>(y), static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h), 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen_->root_visual, XCB_CW_BACK_PIXEL, values);
    set_text(win, "_NET_WM_NAME", "UTF8_STRING", title);
    set_pid(win, pid);
    xcb_map_window(c_, win);
    windows_.push_back(win);
    sync();
    return win;
  }

  xcb_window_t map_child(xcb_window_t parent, int x, int y, int w, int h) {
    xcb_window_t win = xcb_generate_id(c_);
    const std::uint32_t values[] = {0xEEEEEE};
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, win, parent, static_cast<std::int16_t>(x), static_cast<std::int16_t>(y),
                      static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen_->root_visual, XCB_CW_BACK_PIXEL, values);
    xcb_map_window(c_, win);
    sync();
    return win;
  }

  void unmap(xcb_window_t w) {
    xcb_unmap_window(c_, w);
    sync();
  }

  void sync() { std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }

 private:
  xcb_atom_t atom(const std::string& name) {
    auto* a = xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, static_cast<std::uint16_t>(name.size()), name.c_str()), nullptr);
    xcb_atom_t v = a ? a->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(a);
    return v;
  }
  void set_text(xcb_window_t w, const std::string& prop, const std::string& type, const std::string& text) {
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, atom(prop), atom(type), 8, static_cast<std::uint32_t>(text.size()),
                        text.data());
  }
  void set_pid(xcb_window_t w, std::uint32_t pid) {
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
  }

  xcb_connection_t* c_ = nullptr;
  xcb_screen_t* screen_ = nullptr;
  std::vector<xcb_window_t> windows_;
};

}  // namespace vexlo::test
