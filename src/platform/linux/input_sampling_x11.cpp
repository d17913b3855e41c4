// The sampler's desktop probe on X11. Two connections of its own: an Xlib
// one for the pointer and the XInput2 raw button presses (raw events reach
// a client whatever window has the grab, so a press between two samples is
// counted), and an XCB one for the window queries, whose errors (a window
// that is gone) come back with the reply instead of through Xlib's
// process-wide error handler.
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <xcb/xcb.h>
#undef Status

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "vexlo/platform/input_sampling.h"

namespace vexlo::platform {
namespace {

inline constexpr const char* kInputSamplingError = "INPUT_SAMPLING";

template <class T>
struct Freed {
  T* p = nullptr;
  explicit Freed(T* v) : p(v) {}
  ~Freed() { std::free(p); }
  Freed(const Freed&) = delete;
  Freed& operator=(const Freed&) = delete;
  T* operator->() const { return p; }
  explicit operator bool() const { return p != nullptr; }
};

class X11InputSamplingProbe final : public InputSamplingProbe {
 public:
  X11InputSamplingProbe(Display* display, int xi_opcode, xcb_connection_t* c)
      : display_(display), xi_opcode_(xi_opcode), c_(c) {
    root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
    wm_state_ = intern("_NET_WM_STATE");
    hidden_ = intern("_NET_WM_STATE_HIDDEN");
  }
  ~X11InputSamplingProbe() override {
    xcb_disconnect(c_);
    XCloseDisplay(display_);
  }

  std::optional<std::pair<int, int>> cursor() override {
    int x = 0, y = 0;
    if (!query_pointer(&x, &y, nullptr)) return std::nullopt;
    return std::pair<int, int>{x, y};
  }

  LeftButtonState left_button() override {
    LeftButtonState state;
    unsigned int mask = 0;
    if (query_pointer(nullptr, nullptr, &mask)) state.down = (mask & Button1Mask) != 0;
    // Every raw press queued since the previous call.
    while (XPending(display_) > 0) {
      XEvent event;
      XNextEvent(display_, &event);
      XGenericEventCookie* cookie = &event.xcookie;
      if (cookie->type != GenericEvent || cookie->extension != xi_opcode_ || !XGetEventData(display_, cookie)) continue;
      if (cookie->evtype == XI_RawButtonPress && static_cast<XIRawEvent*>(cookie->data)->detail == 1)
        state.pressed_since_last = true;
      XFreeEventData(display_, cookie);
    }
    return state;
  }

  std::optional<ScreenRect> window_frame(std::uint64_t window) override {
    const auto w = static_cast<xcb_window_t>(window);
    Freed<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, w), nullptr));
    if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE || is_hidden(w)) return std::nullopt;
    return client_rect_of(w);
  }

  // The server's own answer to which top-level window the pointer is over:
  // it skips windows whose input shape leaves the point out, such as the
  // recording frame drawn around the recorded window, as a click would. The
  // pointer is asked again right after the sample read it, so the answer is
  // for where it is now rather than a compare of two reads that may differ.
  bool window_at_point_is(std::uint64_t window, int /*x*/, int /*y*/) override {
    const auto target = static_cast<xcb_window_t>(window);
    Freed<xcb_query_pointer_reply_t> pointer(xcb_query_pointer_reply(c_, xcb_query_pointer(c_, root_), nullptr));
    if (!pointer || !pointer->same_screen) return false;
    const xcb_window_t top = pointer->child;
    if (top == XCB_WINDOW_NONE) return false;
    return top == target || holds(top, target);
  }

 private:
  bool query_pointer(int* x, int* y, unsigned int* mask) {
    Window root = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned int m = 0;
    if (!XQueryPointer(display_, DefaultRootWindow(display_), &root, &child, &rx, &ry, &wx, &wy, &m)) return false;
    if (x) *x = rx;
    if (y) *y = ry;
    if (mask) *mask = m;
    return true;
  }

  xcb_atom_t intern(const char* name) {
    Freed<xcb_intern_atom_reply_t> r(
        xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr));
    return r ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
  }

  std::vector<std::uint32_t> cardinals(xcb_window_t w, xcb_atom_t property, xcb_atom_t type) {
    if (property == XCB_ATOM_NONE) return {};
    Freed<xcb_get_property_reply_t> r(
        xcb_get_property_reply(c_, xcb_get_property(c_, 0, w, property, type, 0, 4096), nullptr));
    if (!r || r->format != 32) return {};
    const auto* v = static_cast<const std::uint32_t*>(xcb_get_property_value(r.p));
    return std::vector<std::uint32_t>(v, v + xcb_get_property_value_length(r.p) / 4);
  }

  bool is_hidden(xcb_window_t w) {
    for (std::uint32_t atom : cardinals(w, wm_state_, XCB_ATOM_ATOM))
      if (hidden_ != XCB_ATOM_NONE && atom == hidden_) return true;
    return false;
  }

  // The window's own rectangle on the root: the picture a window recording
  // holds, without the frame the window manager draws around it.
  std::optional<ScreenRect> client_rect_of(xcb_window_t w) {
    auto geometry_cookie = xcb_get_geometry(c_, w);
    auto origin_cookie = xcb_translate_coordinates(c_, w, root_, 0, 0);
    Freed<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c_, geometry_cookie, nullptr));
    Freed<xcb_translate_coordinates_reply_t> origin(xcb_translate_coordinates_reply(c_, origin_cookie, nullptr));
    if (!geometry || !origin) return std::nullopt;
    return ScreenRect{origin->dst_x, origin->dst_y, origin->dst_x + geometry->width, origin->dst_y + geometry->height};
  }

  // Whether `inner` lies inside `outer` (a frame the window manager wrapped
  // around a client, or a client around its child).
  bool holds(xcb_window_t outer, xcb_window_t inner) {
    for (int depth = 0; depth < 64 && inner != root_ && inner != XCB_WINDOW_NONE; ++depth) {
      Freed<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c_, xcb_query_tree(c_, inner), nullptr));
      if (!tree) return false;
      inner = tree->parent;
      if (inner == outer) return true;
    }
    return false;
  }

  Display* display_;
  int xi_opcode_;
  xcb_connection_t* c_;
  xcb_window_t root_ = XCB_WINDOW_NONE;
  xcb_atom_t wm_state_ = XCB_ATOM_NONE, hidden_ = XCB_ATOM_NONE;
};

Error probe_error(std::string text) { return make_error(kInputSamplingError, std::move(text)); }

}  // namespace

Result<std::unique_ptr<InputSamplingProbe>> open_input_sampling_probe() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return probe_error("cannot open the X display");
  int opcode = 0, event = 0, error = 0, major = 2, minor = 2;
  if (!XQueryExtension(display, "XInputExtension", &opcode, &event, &error) ||
      XIQueryVersion(display, &major, &minor) != Success) {
    XCloseDisplay(display);
    return probe_error("the X server has no XInput 2");
  }
  unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {0};
  XISetMask(bits, XI_RawButtonPress);
  XIEventMask mask{XIAllMasterDevices, sizeof bits, bits};
  XISelectEvents(display, DefaultRootWindow(display), &mask, 1);
  XFlush(display);
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c)) {
    xcb_disconnect(c);
    XCloseDisplay(display);
    return probe_error("cannot open the X display");
  }
  return std::unique_ptr<InputSamplingProbe>(std::make_unique<X11InputSamplingProbe>(display, opcode, c));
}

}  // namespace vexlo::platform
