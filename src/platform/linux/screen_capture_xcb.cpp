// Screen grabs and the window list on X11, over XCB.
//
// XCB rather than Xlib: a window that disappears while it is being looked
// at (an everyday race in a window walk) answers with an error reply here,
// where Xlib would call the process-wide error handler that GTK owns.
//
// Grabs go through MIT-SHM: the server writes the monitor's pixels straight
// into a segment that stays attached between captures, and the one pass
// that turns BGRX into RGBA is the only copy. Displays without MIT-SHM
// (remote ones) fall back to GetImage in stripes.
#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/randr.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string_view>

#include "vexlo/core/decimal_text.h"
#include "screen_settle.h"
#include "vexlo/platform/screen_capture.h"

namespace vexlo::platform {
namespace {

// Opens one X connection and answers four requests over it: list the monitors, wait for the screen
// to catch up after windows were hidden, copy a monitor's pixels as RGBA, and list the desktop's
// windows with their children. The public methods lock one mutex, under which the private helpers
// share the connection, the pixel layout, the shared segment and the atom table. A grab clips the
// monitor to the root window, tries shared memory, and changes to GetImage for good after a
// failure; both paths end in convert_rows. A window walk interns its atoms first, then describe
// sends the requests in bulk and described turns the replies into windows, and walk_children
// repeats this for each visible child.
constexpr const char* kCaptureError = "SCREEN_CAPTURE";
// Bound on the windows and child windows one walk looks at, so a desktop
// with a pathological number of windows cannot stall a capture.
constexpr std::size_t kMaxWalkedWindows = 4096;
// GetImage replies are bounded by the maximum request length; stripes of
// this many bytes stay well inside it.
constexpr std::size_t kGetImageStripeBytes = 4u << 20;

// Owns a reply or error that XCB allocated with malloc, so each early return frees it. Copying is
// deleted because two owners would free the same block. The arrow operator does not check for
// null, so test the object first; a null pointer is fine to destroy.
template <class T>
struct Freed {
  T* p = nullptr;
  explicit Freed(T* value) : p(value) {}
  Freed(const Freed&) = delete;
  Freed& operator=(const Freed&) = delete;
  ~Freed() { std::free(p); }
  T* operator->() const { return p; }
  explicit operator bool() const { return p != nullptr; }
};

// A null error leaves the text as it is: a lost connection makes a reply null without filling in
// an X error.
std::string error_text(std::string_view what, const xcb_generic_error_t* e) {
  std::string text(what);
  if (e) text += " (X error " + std::to_string(e->error_code) + ")";
  return text;
}

// Counts the zero bits below a channel's mask: 0x00FF0000 gives 16, 0x0000FF00 gives 8.
int mask_shift(std::uint32_t mask) {
  // A zero mask has no set bit to stop the loop below, which would then run forever.
  if (mask == 0) return 0;
  int s = 0;
  while (!(mask & 1u)) {
    mask >>= 1;
    ++s;
  }
  return s;
}

// WM_CLASS is "instance\0class\0": the class half names the program.
std::string program_class(const std::string& klass) {
  // For "xterm\0XTerm\0", z is 5, the rest is "XTerm\0", and cutting at its NUL leaves "XTerm". A
  // value without any NUL is returned whole.
  const std::size_t z = klass.find('\0');
  if (z == std::string::npos) return klass;
  std::string rest = klass.substr(z + 1);
  if (const std::size_t z2 = rest.find('\0'); z2 != std::string::npos) rest.resize(z2);
  return rest;
}

// Owns the connection passed to the constructor and disconnects it at the end. The constructor
// works without the lock, as no other thread can hold the object yet.
class XcbScreenCapture final : public ScreenCapture {
 public:
  XcbScreenCapture(xcb_connection_t* c, int screen_number) : c_(c), screen_number_(screen_number) {
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c_));
    for (int i = 0; i < screen_number && it.rem; ++i) xcb_screen_next(&it);
    // Points into the setup data that belongs to the connection, so it is neither freed nor usable
    // after the disconnect. It must be set before find_pixel_format, which reads the root depth
    // and visual through it.
    screen_ = it.data;
    root_ = screen_->root;
    find_pixel_format();
    // Extension data is cached by XCB and stays its property, hence no Freed around it, unlike the
    // version reply below.
    const xcb_query_extension_reply_t* shm = xcb_get_extension_data(c_, &xcb_shm_id);
    shm_available_ = shm && shm->present;
    const xcb_query_extension_reply_t* randr = xcb_get_extension_data(c_, &xcb_randr_id);
    if (randr && randr->present) {
      Freed<xcb_randr_query_version_reply_t> v(
          xcb_randr_query_version_reply(c_, xcb_randr_query_version(c_, 1, 5), nullptr));
      // GetMonitors arrived with RandR 1.5. A server that answers 1.4 leaves this false, and
      // monitors() then reports the entire screen as one monitor.
      randr_monitors_ = v && (v->major_version > 1 || v->minor_version >= 5);
    }
  }

  ~XcbScreenCapture() override {
    // Must come before the disconnect, because it sends a detach request on the connection.
    release_segment();
    xcb_disconnect(c_);
  }

  Result<std::vector<CaptureMonitor>> monitors() override {
    std::lock_guard lock(mu_);
    // An XCB connection that has failed does not recover, so this is reported at once rather than
    // as a puzzling null reply further down.
    if (xcb_connection_has_error(c_)) return make_error(kCaptureError, "the display connection was lost");
    const double scale = display_scale();
    std::vector<CaptureMonitor> out;
    if (randr_monitors_) {
      xcb_generic_error_t* e = nullptr;
      Freed<xcb_randr_get_monitors_reply_t> r(xcb_randr_get_monitors_reply(c_, xcb_randr_get_monitors(c_, root_, 1), &e));
      if (!r) {
        Freed<xcb_generic_error_t> owned(e);
        return make_error(kCaptureError, error_text("the monitor list cannot be read", e));
      }
      // The names are asked for while the monitors are walked and read afterwards, so they share a
      // round trip instead of costing one each. Entry i here belongs to out[i]; the two vectors
      // must grow together.
      std::vector<xcb_get_atom_name_cookie_t> names;
      for (auto it = xcb_randr_get_monitors_monitors_iterator(r.p); it.rem; xcb_randr_monitor_info_next(&it)) {
        CaptureMonitor m;
        m.x = it.data->x;
        m.y = it.data->y;
        m.width = it.data->width;
        m.height = it.data->height;
        m.primary = it.data->primary != 0;
        m.scale = scale;
        names.push_back(xcb_get_atom_name(c_, it.data->name));
        out.push_back(m);
      }
      for (std::size_t i = 0; i < names.size(); ++i) {
        Freed<xcb_get_atom_name_reply_t> n(xcb_get_atom_name_reply(c_, names[i], nullptr));
        if (n) out[i].id.assign(xcb_get_atom_name_name(n.p), xcb_get_atom_name_name_length(n.p));
        // A name that cannot be read, or is empty, is replaced by one made from the position, such
        // as "monitor-0", so the id is never empty.
        if (out[i].id.empty()) out[i].id = "monitor-" + std::to_string(i);
      }
    }
    if (out.empty()) {
      // No RandR 1.5 (or no monitor configured): the whole screen is one.
      CaptureMonitor m;
      m.id = "screen";
      m.width = screen_->width_in_pixels;
      m.height = screen_->height_in_pixels;
      m.scale = scale;
      m.primary = true;
      out.push_back(m);
    }
    return out;
  }

  // Makes one round trip, and stops there if no windows were hidden or a compositor is running.
  // Otherwise it passes await_settled_screen a callback that grabs the entire screen.
  Status flush(bool windows_hidden) override {
    {
      std::lock_guard lock(mu_);
      // A round trip on our connection: the server has handled every request
      // that reached it before this one, including other connections' unmaps
      // that were flushed before the caller asked us.
      Freed<xcb_get_input_focus_reply_t> r(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
      if (!r) return make_error(kCaptureError, "the display connection was lost");
      // The inner block ends here to release the mutex: the callback below calls grab, which locks
      // it again, and a std::mutex locked twice by one thread deadlocks or worse.
      if (!windows_hidden || compositor_running(c_, screen_number_)) return {};
    }
    // Without a compositor the uncovered area is right only once the
    // windows beneath have repainted it.
    CaptureMonitor whole;
    whole.width = screen_->width_in_pixels;
    whole.height = screen_->height_in_pixels;
    return await_settled_screen([&] { return grab(whole); });
  }

  // The result has the size of the monitor asked for, even where part or all of it lies outside
  // the root window. Pixels other than 32 bits wide are refused, since the buffer sizes and
  // convert_rows count four bytes a pixel.
  Result<RgbaPixels> grab(const CaptureMonitor& m) override {
    std::lock_guard lock(mu_);
    if (xcb_connection_has_error(c_)) return make_error(kCaptureError, "the display connection was lost");
    if (m.width <= 0 || m.height <= 0) return make_error(kCaptureError, "the monitor has no pixels");
    if (bits_per_pixel_ != 32)
      return make_error(kCaptureError, "unsupported screen depth (" + std::to_string(bits_per_pixel_) + " bits a pixel)");
    // The part of the monitor that lies on the root window; anything outside
    // (a monitor reported larger than the screen) reads as black.
    const int x0 = std::max(m.x, 0), y0 = std::max(m.y, 0);
    const int x1 = std::min(m.x + m.width, static_cast<int>(screen_->width_in_pixels));
    const int y1 = std::min(m.y + m.height, static_cast<int>(screen_->height_in_pixels));
    RgbaPixels out;
    out.width = static_cast<std::uint32_t>(m.width);
    out.height = static_cast<std::uint32_t>(m.height);
    // The non-throwing form turns a failed allocation of a large image into an error result. It
    // leaves the bytes uninitialised, which is why the partly covered case below has to clear
    // them.
    out.data.reset(new (std::nothrow) std::uint8_t[out.size()]);
    if (!out.data) return make_error(kCaptureError, "out of memory for the screen image");
    // Skipped when the monitor lies fully on the root window, because the conversion then
    // overwrites every byte.
    if (x0 != m.x || y0 != m.y || x1 != m.x + m.width || y1 != m.y + m.height || x1 <= x0 || y1 <= y0)
      std::memset(out.data.get(), 0, out.size());
    // With no overlap the cleared image is the answer. Returning here also guarantees a positive w
    // and h to the grab helpers, one of which divides by w.
    if (x1 <= x0 || y1 <= y0) return out;
    const int w = x1 - x0, h = y1 - y0;
    // Places the clipped area inside the image. A monitor at x = -100, 1920 wide, gives x0 = 0 and
    // w = 1820, so each row starts 100 pixels, or 400 bytes, in. The stride stays that of the full
    // monitor width.
    std::uint8_t* dst = out.data.get() + (std::size_t(y0 - m.y) * out.width + std::size_t(x0 - m.x)) * 4;
    const std::size_t dst_stride = std::size_t{out.width} * 4;
    if (shm_available_) {
      // grab_shm touches dst only after the server has answered without an error, so the fallback
      // starts from the same buffer.
      Status s = grab_shm(x0, y0, w, h, dst, dst_stride);
      if (s.ok()) return out;
      // The server refused shared memory (another user's server, limits):
      // fall back for this and every later grab.
      shm_available_ = false;
      release_segment();
    }
    VX_TRY(grab_get_image(x0, y0, w, h, dst, dst_stride));
    return out;
  }

  // Takes the top-level windows from the window manager's stacking list, or from the root's
  // children if there is none, and then fills in the children of those that are visible and not
  // minimised.
  Result<std::vector<DesktopWindow>> windows() override {
    std::lock_guard lock(mu_);
    if (xcb_connection_has_error(c_)) return make_error(kCaptureError, "the display connection was lost");
    // Has to precede the first use of atom(), whose table holds zeros until then.
    intern_atoms();
    walked_ = 0;
    std::vector<xcb_window_t> order;
    bool managed = false;
    {
      Freed<xcb_get_property_reply_t> r(xcb_get_property_reply(
          c_, xcb_get_property(c_, 0, root_, atom(kClientListStacking), XCB_ATOM_WINDOW, 0, 16384), nullptr));
      // A property that does not exist still gets a reply, with format 0 and no type, so a null
      // test alone would not reveal that the list is missing. A list that exists but is empty
      // counts as managed.
      if (r && r->format == 32 && r->type == XCB_ATOM_WINDOW) {
        const auto* ids = static_cast<const xcb_window_t*>(xcb_get_property_value(r.p));
        // The value length is in bytes, and each window id takes four.
        order.assign(ids, ids + xcb_get_property_value_length(r.p) / 4);
        managed = true;
      }
    }
    if (!managed) {
      // No window manager: the root's children are the top-level windows.
      Freed<xcb_query_tree_reply_t> t(xcb_query_tree_reply(c_, xcb_query_tree(c_, root_), nullptr));
      if (!t) return make_error(kCaptureError, "the window tree cannot be read");
      const xcb_window_t* ids = xcb_query_tree_children(t.p);
      order.assign(ids, ids + xcb_query_tree_children_length(t.p));
    }
    // Both lists run bottom to top; targets are wanted front-most first.
    std::reverse(order.begin(), order.end());
    // Trimming after the reversal drops the windows at the back and keeps those in front.
    if (order.size() > kMaxWalkedWindows) order.resize(kMaxWalkedWindows);
    std::vector<DesktopWindow> out = describe(order, true, managed);
    for (DesktopWindow& w : out) {
      // Windows that are not shown stay in the list but without children, which saves budget for
      // the ones on screen.
      if (!w.visible || w.minimised) continue;
      walk_children(w);
    }
    return out;
  }

 private:
  // Indexes both the names in intern_atoms and atoms_, so a new entry must go at the same position
  // in both lists. kAtomCount stays last, as it sizes the arrays.
  enum AtomIndex {
    kClientListStacking,
    kFrameExtents,
    kGtkFrameExtents,
    kWmPid,
    kWmName,
    kUtf8String,
    kWmState,
    kWmStateHidden,
    kWindowType,
    kTypeDesktop,
    kTypeDock,
    kTypeToolbar,
    kTypeMenu,
    kTypeUtility,
    kTypeSplash,
    kTypeDropdown,
    kTypePopup,
    kTypeTooltip,
    kTypeNotification,
    kTypeCombo,
    kTypeDnd,
    kIcccmState,
    kAtomCount
  };

  xcb_atom_t atom(AtomIndex i) const { return atoms_[i]; }

  void intern_atoms() {
    // The server keeps an atom's number for as long as it runs, so one lookup serves the entire
    // connection.
    if (atoms_ready_) return;
    static constexpr std::array<const char*, kAtomCount> kNames = {
        "_NET_CLIENT_LIST_STACKING", "_NET_FRAME_EXTENTS", "_GTK_FRAME_EXTENTS", "_NET_WM_PID", "_NET_WM_NAME",
        "UTF8_STRING", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN", "_NET_WM_WINDOW_TYPE",
        "_NET_WM_WINDOW_TYPE_DESKTOP", "_NET_WM_WINDOW_TYPE_DOCK", "_NET_WM_WINDOW_TYPE_TOOLBAR",
        "_NET_WM_WINDOW_TYPE_MENU", "_NET_WM_WINDOW_TYPE_UTILITY", "_NET_WM_WINDOW_TYPE_SPLASH",
        "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU", "_NET_WM_WINDOW_TYPE_POPUP_MENU", "_NET_WM_WINDOW_TYPE_TOOLTIP",
        "_NET_WM_WINDOW_TYPE_NOTIFICATION", "_NET_WM_WINDOW_TYPE_COMBO", "_NET_WM_WINDOW_TYPE_DND", "WM_STATE"};
    std::array<xcb_intern_atom_cookie_t, kAtomCount> cookies;
    // All requests leave before the first reply is awaited: 22 names cost about one round trip.
    for (int i = 0; i < kAtomCount; ++i)
      cookies[i] = xcb_intern_atom(c_, 0, static_cast<std::uint16_t>(std::strlen(kNames[i])), kNames[i]);
    for (int i = 0; i < kAtomCount; ++i) {
      Freed<xcb_intern_atom_reply_t> r(xcb_intern_atom_reply(c_, cookies[i], nullptr));
      // A failed lookup is stored as None. A property request made with it is answered with an
      // error, which the readers treat as an absent property.
      atoms_[i] = r ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
    }
    atoms_ready_ = true;
  }

  // Finds how wide a root pixel is in an image and where its colours sit. Depth and storage
  // differ: a screen of depth 24 usually stores 32 bits a pixel. Without a matching format the
  // width stays 0, and grab refuses.
  void find_pixel_format() {
    const xcb_setup_t* setup = xcb_get_setup(c_);
    for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem; xcb_format_next(&it))
      if (it.data->depth == screen_->root_depth) bits_per_pixel_ = it.data->bits_per_pixel;
    for (auto d = xcb_screen_allowed_depths_iterator(screen_); d.rem; xcb_depth_next(&d)) {
      for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v)) {
        if (v.data->visual_id != screen_->root_visual) continue;
        red_shift_ = mask_shift(v.data->red_mask);
        green_shift_ = mask_shift(v.data->green_mask);
        blue_shift_ = mask_shift(v.data->blue_mask);
      }
    }
    // Selects the fast path in convert_rows, which relies on exactly this byte order.
    standard_layout_ = red_shift_ == 16 && green_shift_ == 8 && blue_shift_ == 0 &&
                       xcb_get_setup(c_)->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST;
  }

  // Xft.dpi from the resource database, as desktop environments publish
  // their scaling; 1 when it is not set.
  double display_scale() {
    Freed<xcb_get_property_reply_t> r(xcb_get_property_reply(
        c_, xcb_get_property(c_, 0, root_, XCB_ATOM_RESOURCE_MANAGER, XCB_ATOM_STRING, 0, 65536), nullptr));
    if (!r) return 1.0;
    std::string_view db(static_cast<const char*>(xcb_get_property_value(r.p)),
                        static_cast<std::size_t>(xcb_get_property_value_length(r.p)));
    const std::size_t at = db.find("Xft.dpi:");
    if (at == std::string_view::npos) return 1.0;
    // Skips the 8 characters of the key itself.
    std::string_view value = db.substr(at + 8);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    const double dpi = leading_decimal(value).value_or(0.0);
    // 96 dpi is scale 1, so 144 gives 1.5. An unreadable number becomes 0 and falls outside the
    // range, as does an implausible one such as 20; both give 1.
    return dpi >= 48 && dpi <= 960 ? dpi / 96.0 : 1.0;
  }

  // Strides are in bytes and independent of each other: the source is packed to the grabbed width,
  // while the destination steps by the full image width, so pixels beside the clipped area are
  // left alone.
  void convert_rows(const std::uint8_t* src, std::size_t src_stride, int w, int h, std::uint8_t* dst,
                    std::size_t dst_stride) const {
    for (int y = 0; y < h; ++y) {
      const auto* s = src + std::size_t(y) * src_stride;
      auto* d = dst + std::size_t(y) * dst_stride;
      if (standard_layout_) {
        // BGRX in memory; swapping the bytes of each word gives XRGB, and
        // shifting out the X gives RGB with room for an opaque alpha.
        for (int x = 0; x < w; ++x) {
          std::uint32_t p;
          // memcpy reads the word without any demand on alignment or type aliasing.
          std::memcpy(&p, s + x * 4, 4);
          // Bytes 10 20 30 00 (blue, green, red, unused) load as 0x00302010; swapped they are
          // 0x10203000, shifted 0x00102030, with alpha 0xFF102030, which is stored as 30 20 10 FF.
          const std::uint32_t q = (__builtin_bswap32(p) >> 8) | 0xFF000000u;
          std::memcpy(d + x * 4, &q, 4);
        }
      } else {
        for (int x = 0; x < w; ++x) {
          std::uint32_t p;
          std::memcpy(&p, s + x * 4, 4);
          // The cast keeps the low byte after the shift. With red at shift 0 and blue at 16, the
          // word 0x00AABBCC gives CC, BB, AA.
          d[x * 4 + 0] = static_cast<std::uint8_t>(p >> red_shift_);
          d[x * 4 + 1] = static_cast<std::uint8_t>(p >> green_shift_);
          d[x * 4 + 2] = static_cast<std::uint8_t>(p >> blue_shift_);
          d[x * 4 + 3] = 255;
        }
      }
    }
  }

  // Reuses the segment while it is large enough and replaces it otherwise. After a 1920 by 1080
  // grab (8,294,400 bytes) a 1280 by 720 one fits, while 3840 by 2160 needs a new segment.
  Status ensure_segment(std::size_t bytes) {
    if (segment_ && segment_size_ >= bytes) return {};
    release_segment();
    const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (id < 0) return make_error(kCaptureError, std::string("shared memory: ") + std::strerror(errno));
    void* addr = shmat(id, nullptr, 0);
    // shmat reports failure as -1, not as null.
    if (addr == reinterpret_cast<void*>(-1)) {
      shmctl(id, IPC_RMID, nullptr);
      return make_error(kCaptureError, std::string("shared memory: ") + std::strerror(errno));
    }
    const xcb_shm_seg_t seg = xcb_generate_id(c_);
    // The checked form waits for the server's answer. That puts the server's attach before the
    // removal mark below, and brings a refusal back here instead of leaving it as an error event
    // on the connection.
    xcb_generic_error_t* e = xcb_request_check(c_, xcb_shm_attach_checked(c_, seg, static_cast<std::uint32_t>(id), 1));
    // Marked for removal at once: the kernel frees it when both sides detach,
    // even if this process dies.
    shmctl(id, IPC_RMID, nullptr);
    if (e) {
      Freed<xcb_generic_error_t> owned(e);
      // The segment is already marked for removal, so dropping this last attachment frees it.
      shmdt(addr);
      return make_error(kCaptureError, error_text("the display refused shared memory", e));
    }
    // The fields are set only after every step has succeeded; a failure leaves them cleared, and
    // segment_ never names a segment the server did not accept.
    segment_ = seg;
    segment_addr_ = static_cast<std::uint8_t*>(addr);
    segment_size_ = bytes;
    return {};
  }

  void release_segment() {
    // Zero means no segment, so calling this twice, or before any grab, does nothing.
    if (!segment_) return;
    xcb_shm_detach(c_, segment_);
    // Detach has no reply to wait for, so it would otherwise sit in the output buffer, and the
    // server would keep its hold on the memory.
    xcb_flush(c_);
    shmdt(segment_addr_);
    segment_ = 0;
    segment_addr_ = nullptr;
    segment_size_ = 0;
  }

  // Takes coordinates already clipped to the root window, which is what the narrowing casts to 16
  // bits count on.
  Status grab_shm(int x, int y, int w, int h, std::uint8_t* dst, std::size_t dst_stride) {
    VX_TRY(ensure_segment(std::size_t(w) * std::size_t(h) * 4));
    xcb_generic_error_t* e = nullptr;
    Freed<xcb_shm_get_image_reply_t> r(xcb_shm_get_image_reply(
        c_,
        xcb_shm_get_image(c_, root_, static_cast<std::int16_t>(x), static_cast<std::int16_t>(y),
                          static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h), ~0u,
                          XCB_IMAGE_FORMAT_Z_PIXMAP, segment_, 0),
        &e));
    if (!r) {
      Freed<xcb_generic_error_t> owned(e);
      return make_error(kCaptureError, error_text("the screen cannot be read", e));
    }
    convert_rows(segment_addr_, std::size_t(w) * 4, w, h, dst, dst_stride);
    return {};
  }

  Status grab_get_image(int x, int y, int w, int h, std::uint8_t* dst, std::size_t dst_stride) {
    // At a width of 1920 a row is 7680 bytes, so a stripe holds 546 rows and a 1080-row grab takes
    // two, of 546 and 534. A row larger than a stripe still goes out alone; zero rows would never
    // advance the loop.
    const int rows = std::max(1, static_cast<int>(kGetImageStripeBytes / (std::size_t(w) * 4)));
    for (int top = 0; top < h; top += rows) {
      const int n = std::min(rows, h - top);
      xcb_generic_error_t* e = nullptr;
      Freed<xcb_get_image_reply_t> r(xcb_get_image_reply(
          c_,
          xcb_get_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_, static_cast<std::int16_t>(x),
                        static_cast<std::int16_t>(y + top), static_cast<std::uint16_t>(w),
                        static_cast<std::uint16_t>(n), ~0u),
          &e));
      if (!r) {
        Freed<xcb_generic_error_t> owned(e);
        return make_error(kCaptureError, error_text("the screen cannot be read", e));
      }
      // convert_rows trusts the sizes it is given, so a short reply has to be stopped here before
      // it reads past the data.
      if (static_cast<std::size_t>(xcb_get_image_data_length(r.p)) < std::size_t(w) * n * 4)
        return make_error(kCaptureError, "the screen image is shorter than its size");
      convert_rows(xcb_get_image_data(r.p), std::size_t(w) * 4, w, n, dst + std::size_t(top) * dst_stride, dst_stride);
    }
    return {};
  }

  // The cookies of one window's requests, kept from request() until described() collects them. The
  // fields from pid on are filled in for top-level windows only.
  struct Pending {
    xcb_get_window_attributes_cookie_t attributes;
    xcb_get_geometry_cookie_t geometry;
    xcb_translate_coordinates_cookie_t origin;
    xcb_get_property_cookie_t name, legacy_name, klass, pid, state, type, frame, gtk_frame, icccm;
  };

  // The length counts 4-byte units: 1024 lets through up to 4096 bytes of a title, and anything
  // longer is cut.
  xcb_get_property_cookie_t property(xcb_window_t w, xcb_atom_t a, xcb_atom_t type, std::uint32_t words) {
    return xcb_get_property(c_, 0, w, a, type, 0, words);
  }

  Pending request(xcb_window_t w, bool top_level) {
    Pending p{};
    p.attributes = xcb_get_window_attributes(c_, w);
    p.geometry = xcb_get_geometry(c_, w);
    // Geometry is relative to the parent, which under a window manager is often a frame window;
    // translating the point (0, 0) gives the position on the root instead.
    p.origin = xcb_translate_coordinates(c_, w, root_, 0, 0);
    p.name = property(w, atom(kWmName), atom(kUtf8String), 1024);
    p.legacy_name = property(w, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 1024);
    p.klass = property(w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 256);
    if (top_level) {
      p.pid = property(w, atom(kWmPid), XCB_ATOM_CARDINAL, 1);
      p.state = property(w, atom(kWmState), XCB_ATOM_ATOM, 64);
      p.type = property(w, atom(kWindowType), XCB_ATOM_ATOM, 64);
      p.frame = property(w, atom(kFrameExtents), XCB_ATOM_CARDINAL, 4);
      p.gtk_frame = property(w, atom(kGtkFrameExtents), XCB_ATOM_CARDINAL, 4);
      p.icccm = property(w, atom(kIcccmState), atom(kIcccmState), 2);
    }
    return p;
  }

  // What the window manager says of a top-level window.
  struct Managed {
    // The two arrays start uninitialised; only the first state_count and type_count entries may be
    // read.
    std::uint32_t pid = 0, state[64], type[64];
    std::size_t state_count = 0, type_count = 0;
    std::uint32_t frame[4] = {0, 0, 0, 0}, gtk_frame[4] = {0, 0, 0, 0};
    std::uint32_t icccm[2] = {0, 0};
  };

  // Call it only for a Pending made with top_level set, since the cookies of other windows were
  // never issued.
  Managed managed_replies(const Pending& p) {
    Managed m;
    std::size_t n = 0;
    card32_property(p.pid, &m.pid, 1, n);
    card32_property(p.state, m.state, 64, m.state_count);
    card32_property(p.type, m.type, 64, m.type_count);
    card32_property(p.frame, m.frame, 4, n);
    // Fewer than four values would leave a mix of real and default margins, so a partial answer
    // counts as none.
    if (n != 4) std::fill(m.frame, m.frame + 4, 0);
    card32_property(p.gtk_frame, m.gtk_frame, 4, n);
    if (n != 4) std::fill(m.gtk_frame, m.gtk_frame + 4, 0);
    card32_property(p.icccm, m.icccm, 2, n);
    return m;
  }

  // The frame the window manager draws belongs to the window as the user
  // sees it; the invisible shadow margin of a client-drawn frame does not.
  // The box is left, top, right, bottom.
  void apply_managed(DesktopWindow& d, const Managed& m, std::int64_t (&box)[4]) {
    // Extents come as left, right, top, bottom, unlike the box. A frame of 1, 1, 30, 1 turns the
    // box 100, 130, 900, 730 into 99, 100, 901, 731. Widening first matters: the unsigned
    // difference would wrap when the frame is larger than the shadow.
    box[0] += std::int64_t(m.gtk_frame[0]) - m.frame[0];
    box[2] += std::int64_t(m.frame[1]) - m.gtk_frame[1];
    box[1] += std::int64_t(m.gtk_frame[2]) - m.frame[2];
    box[3] += std::int64_t(m.frame[3]) - m.gtk_frame[3];
    d.pid = m.pid;
    for (std::size_t k = 0; k < m.state_count; ++k)
      if (m.state[k] == atom(kWmStateHidden)) d.minimised = true;
    if (m.icccm[0] == 3) d.minimised = true;  // IconicState
    for (std::size_t k = 0; k < m.type_count; ++k) {
      const xcb_atom_t t = m.type[k];
      if (t == atom(kTypeDesktop) || t == atom(kTypeDock) || t == atom(kTypeNotification)) d.no_activate = true;
      if (t == atom(kTypeToolbar) || t == atom(kTypeMenu) || t == atom(kTypeUtility) || t == atom(kTypeSplash) ||
          t == atom(kTypeDropdown) || t == atom(kTypePopup) || t == atom(kTypeTooltip) || t == atom(kTypeCombo) ||
          t == atom(kTypeDnd))
        d.tool_window = true;
    }
  }

  // Every reply of the window is read, even when it is gone, so none is left
  // waiting on the connection.
  std::optional<DesktopWindow> described(xcb_window_t id, const Pending& p, bool top_level, bool managed) {
    Freed<xcb_get_window_attributes_reply_t> a(xcb_get_window_attributes_reply(c_, p.attributes, nullptr));
    Freed<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(c_, p.geometry, nullptr));
    Freed<xcb_translate_coordinates_reply_t> o(xcb_translate_coordinates_reply(c_, p.origin, nullptr));
    const std::string name = text_property(p.name);
    const std::string legacy = text_property(p.legacy_name);
    const std::string klass = text_property(p.klass);
    const std::optional<Managed> m = top_level ? std::optional<Managed>(managed_replies(p)) : std::nullopt;
    // Stands after all the reads above; returning earlier would leave replies queued in the
    // connection.
    if (!a || !g || !o) return std::nullopt;  // gone while we looked
    DesktopWindow d;
    d.id = id;
    d.title = !name.empty() ? name : legacy;
    d.class_name = program_class(klass);
    d.visible = a->map_state == XCB_MAP_STATE_VIEWABLE;
    d.transparent = a->_class == XCB_WINDOW_CLASS_INPUT_ONLY;
    // Held in 64 bits because the margins are 32-bit values set by other programs and may push an
    // edge out of range; the clamp below brings each edge back.
    std::int64_t box[4] = {o->dst_x, o->dst_y, std::int64_t(o->dst_x) + g->width, std::int64_t(o->dst_y) + g->height};
    if (m) {
      apply_managed(d, *m, box);
      // Without a window manager, menus and tooltips are the windows that
      // bypass management.
      if (!managed && a->override_redirect != 0) d.tool_window = true;
    }
    const auto clamped = [](std::int64_t v) {
      return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
    };
    d.rect.left = clamped(box[0]);
    d.rect.top = clamped(box[1]);
    d.rect.right = clamped(box[2]);
    d.rect.bottom = clamped(box[3]);
    return d;
  }

  // Every request for every window goes out before the first reply is
  // read, so a walk costs a few round trips, not a few per window.
  std::vector<DesktopWindow> describe(const std::vector<xcb_window_t>& ids, bool top_level, bool managed) {
    std::vector<Pending> pending;
    pending.reserve(ids.size());
    for (const xcb_window_t w : ids) pending.push_back(request(w, top_level));
    std::vector<DesktopWindow> out;
    out.reserve(ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i)
      if (auto d = described(ids[i], pending[i], top_level, managed)) {
        out.push_back(std::move(*d));
        // Counts windows that were still there, so ones that vanished during the walk use up none
        // of the limit.
        ++walked_;
      }
    return out;
  }

  // Recurses depth first on the budget shared through walked_. Children go through describe as
  // non-top-level windows, so their manager properties are neither requested nor read.
  void walk_children(DesktopWindow& parent) {
    if (walked_ >= kMaxWalkedWindows) return;
    Freed<xcb_query_tree_reply_t> t(
        xcb_query_tree_reply(c_, xcb_query_tree(c_, static_cast<xcb_window_t>(parent.id)), nullptr));
    if (!t) return;
    const xcb_window_t* ids = xcb_query_tree_children(t.p);
    std::vector<xcb_window_t> list(ids, ids + xcb_query_tree_children_length(t.p));
    if (list.empty()) return;
    // The test at the top ensures walked_ is below the limit, so the subtraction cannot wrap. With
    // 4090 windows counted, at most 6 children are taken.
    if (list.size() > kMaxWalkedWindows - walked_) list.resize(kMaxWalkedWindows - walked_);
    parent.children = describe(list, false, true);
    for (DesktopWindow& child : parent.children)
      if (child.visible) walk_children(child);
  }

  std::string text_property(xcb_get_property_cookie_t cookie) {
    Freed<xcb_get_property_reply_t> r(xcb_get_property_reply(c_, cookie, nullptr));
    // Covers a missing property too, whose format is 0, so callers see absent and unreadable text
    // alike as empty.
    if (!r || r->format != 8) return {};
    return std::string(static_cast<const char*>(xcb_get_property_value(r.p)),
                       static_cast<std::size_t>(xcb_get_property_value_length(r.p)));
  }

  // Copies at most max values and reports how many arrived, 0 if the property is missing or of
  // another format. Entries of out beyond that count keep what the caller put there.
  void card32_property(xcb_get_property_cookie_t cookie, std::uint32_t* out, std::size_t max, std::size_t& count) {
    count = 0;
    Freed<xcb_get_property_reply_t> r(xcb_get_property_reply(c_, cookie, nullptr));
    if (!r || r->format != 32) return;
    const std::size_t n = std::min<std::size_t>(max, static_cast<std::size_t>(xcb_get_property_value_length(r.p)) / 4);
    std::memcpy(out, xcb_get_property_value(r.p), n * 4);
    count = n;
  }

  // Guards the connection's users and all the mutable state below. The private helpers expect it
  // to be held already and must not call the public methods.
  std::mutex mu_;
  xcb_connection_t* c_;
  int screen_number_ = 0;
  xcb_screen_t* screen_ = nullptr;
  xcb_window_t root_ = 0;
  int bits_per_pixel_ = 0;
  int red_shift_ = 16, green_shift_ = 8, blue_shift_ = 0;
  bool standard_layout_ = false;
  bool shm_available_ = false;
  bool randr_monitors_ = false;
  xcb_shm_seg_t segment_ = 0;
  std::uint8_t* segment_addr_ = nullptr;
  std::size_t segment_size_ = 0;
  bool atoms_ready_ = false;
  std::array<xcb_atom_t, kAtomCount> atoms_{};
  // Windows described so far in the current walk; windows() resets it, and it stays at or below
  // kMaxWalkedWindows.
  std::size_t walked_ = 0;
};

}  // namespace

// A null name makes XCB take the display from the DISPLAY variable, and screen receives the
// preferred screen number from it.
Result<std::unique_ptr<ScreenCapture>> open_screen_capture() {
  int screen = 0;
  xcb_connection_t* c = xcb_connect(nullptr, &screen);
  if (!c || xcb_connection_has_error(c)) {
    // A connection in the error state is still an allocated object and has to be released through
    // XCB.
    if (c) xcb_disconnect(c);
    return make_error(kCaptureError, "cannot open the display");
  }
  // From here the object owns the connection.
  return std::unique_ptr<ScreenCapture>(new XcbScreenCapture(c, screen));
}

}  // namespace vexlo::platform
