/*
 * Erases our own windows from a captured frame by composing the covered pieces again from other
 * sources. The constructor turns on redirection of the root's children, and without that erase
 * returns at once. For each frame, erase lists the mapped top-level windows, sorts ours from the
 * rest by class, and turns the places ours hold or recently held into holes. Each hole gets the
 * desktop's pixels first, then the pieces of the other windows from the bottom up, so later ones
 * land over earlier ones. The ownership answers, the recent places and the desktop's pixels are
 * kept between frames, so calls on one object must not overlap.
 */
#include "own_window_eraser_xcb.h"

#include <xcb/composite.h>
#include <xcb/shape.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "confirmation_window.h"

namespace vexlo::platform {
namespace {

// Owns one XCB reply, which the library allocates with malloc, so free and not delete releases it.
// Copying is barred because two owners would free the same block twice. A null reply is allowed:
// test it before using the arrow.
template <class T>
struct Reply {
  T* p;
  explicit Reply(T* v) : p(v) {}
  ~Reply() { std::free(p); }
  Reply(const Reply&) = delete;
  Reply& operator=(const Reply&) = delete;
  T* operator->() const { return p; }
  explicit operator bool() const { return p != nullptr; }
};

constexpr auto kOwnRecheck = std::chrono::seconds(1);
// How long the last place of a window of ours that went is still kept out.
constexpr auto kLinger = std::chrono::milliseconds(250);

}  // namespace

OwnWindowEraser::OwnWindowEraser(xcb_connection_t* c, xcb_window_t root) : c_(c), root_(root) {
  // Shape support is settled before any of the early returns below, since it does not depend on
  // Composite.
  const auto* shape = xcb_get_extension_data(c_, &xcb_shape_id);
  shapes_ = shape && shape->present;
  const auto* composite = xcb_get_extension_data(c_, &xcb_composite_id);
  if (!composite || !composite->present) return;
  // The Composite protocol expects a client to state its version before using other requests.
  Reply<xcb_composite_query_version_reply_t> v(
      xcb_composite_query_version_reply(c_, xcb_composite_query_version(c_, 0, 4), nullptr));
  if (!v) return;
  // The checked form waits for the server's verdict, so redirected_ becomes true only if the
  // redirection really took hold, and the destructor undoes only what was done.
  xcb_generic_error_t* e =
      xcb_request_check(c_, xcb_composite_redirect_subwindows_checked(c_, root_, XCB_COMPOSITE_REDIRECT_AUTOMATIC));
  if (e) {
    std::free(e);
    return;
  }
  redirected_ = true;
}

OwnWindowEraser::~OwnWindowEraser() {
  if (redirected_) {
    xcb_composite_unredirect_subwindows(c_, root_, XCB_COMPOSITE_REDIRECT_AUTOMATIC);
    // Sends the request out now, as no later call here would. The connection is borrowed, so it
    // must still be open when this object is destroyed.
    xcb_flush(c_);
  }
}

namespace {

bool class_is_ours(xcb_get_property_reply_t* r) {
  // A window without the property answers with format 0, and a window already gone gives no reply;
  // both count as not ours.
  if (!r || r->format != 8) return false;
  const std::string_view value(static_cast<const char*>(xcb_get_property_value(r)),
                               static_cast<std::size_t>(xcb_get_property_value_length(r)));
  // WM_CLASS holds two strings, each ended by a zero byte: the instance, then the class. For
  // "quick-overlay" and "Vexlo" that is 20 bytes: the first zero sits at 13, the rest from 14 is
  // "Vexlo" plus its zero, which is cut off before comparing.
  const std::size_t end = value.find('\0');
  if (end == std::string_view::npos) return false;
  const std::string_view instance = value.substr(0, end);
  std::string_view klass = value.substr(end + 1);
  if (!klass.empty() && klass.back() == '\0') klass.remove_suffix(1);
  // The quick-access button and the confirmation plate are kept out too, not
  // the button's hand-off surface.
  return klass == "Vexlo" &&
         (instance.starts_with("recording-") || instance == "quick-overlay" || instance == linux_impl::kConfirmationInstance);
}

}  // namespace

// Asks about every window not yet known in one go (a round trip for the
// classes, one for the frames' children, one for their classes): with a
// desktop's worth of windows, one question at a time stalled the grab for
// many milliseconds each time the cache was refreshed.
void OwnWindowEraser::learn(const std::vector<xcb_window_t>& windows) {
  std::vector<xcb_window_t> unknown;
  for (xcb_window_t w : windows)
    if (!own_.contains(w)) unknown.push_back(w);
  if (unknown.empty()) return;
  auto ask_classes = [&](const std::vector<xcb_window_t>& ws) {
    std::vector<xcb_get_property_cookie_t> cookies;
    cookies.reserve(ws.size());
    // The length counts 4-byte units, so 64 reads at most 256 bytes. Sending every request before
    // taking the first reply is what makes this a single round trip.
    for (xcb_window_t w : ws) cookies.push_back(xcb_get_property(c_, 0, w, wm_class_, XCB_ATOM_STRING, 0, 64));
    std::vector<bool> ours;
    ours.reserve(ws.size());
    for (auto cookie : cookies) {
      Reply<xcb_get_property_reply_t> r(xcb_get_property_reply(c_, cookie, nullptr));
      ours.push_back(class_is_ours(r.p));
    }
    return ours;
  };
  const std::vector<bool> top_ours = ask_classes(unknown);
  // A window manager's frame holds the client one level down.
  std::vector<xcb_window_t> frames;
  std::vector<xcb_query_tree_cookie_t> trees;
  for (std::size_t i = 0; i < unknown.size(); ++i) {
    // The window's own class is recorded first, also when it is false; a child found below can
    // only turn that into true.
    own_[unknown[i]] = top_ours[i];
    if (top_ours[i]) continue;
    frames.push_back(unknown[i]);
    trees.push_back(xcb_query_tree(c_, unknown[i]));
  }
  std::vector<xcb_window_t> kids;
  // Runs parallel to kids: entry i is the frame that holds kid i, so a match on the child marks
  // the top-level window, the one the listing shows.
  std::vector<xcb_window_t> parent_of;
  for (std::size_t i = 0; i < trees.size(); ++i) {
    Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c_, trees[i], nullptr));
    if (!tree) continue;
    const xcb_window_t* children = xcb_query_tree_children(tree.p);
    for (int k = 0; k < xcb_query_tree_children_length(tree.p); ++k) {
      kids.push_back(children[k]);
      parent_of.push_back(frames[i]);
    }
  }
  const std::vector<bool> kid_ours = ask_classes(kids);
  for (std::size_t i = 0; i < kids.size(); ++i)
    if (kid_ours[i]) own_[parent_of[i]] = true;
}

bool OwnWindowEraser::is_own(xcb_window_t top) const {
  const auto it = own_.find(top);
  return it != own_.end() && it->second;
}

std::vector<OwnWindowEraser::Shown> OwnWindowEraser::shown_windows() {
  // The server lists children in stacking order, bottom first, and the painting in erase relies on
  // that order being kept.
  Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c_, xcb_query_tree(c_, root_), nullptr));
  if (!tree) return {};
  const xcb_window_t* kids = xcb_query_tree_children(tree.p);
  const int count = xcb_query_tree_children_length(tree.p);
  std::vector<xcb_get_window_attributes_cookie_t> attributes(static_cast<std::size_t>(count));
  std::vector<xcb_get_geometry_cookie_t> geometry(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    attributes[static_cast<std::size_t>(i)] = xcb_get_window_attributes(c_, kids[i]);
    geometry[static_cast<std::size_t>(i)] = xcb_get_geometry(c_, kids[i]);
  }
  std::vector<Shown> shown;
  for (int i = 0; i < count; ++i) {
    // Both replies are taken before either is judged, so a skipped window leaves no unread reply
    // behind on the connection.
    Reply<xcb_get_window_attributes_reply_t> a(
        xcb_get_window_attributes_reply(c_, attributes[static_cast<std::size_t>(i)], nullptr));
    Reply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(c_, geometry[static_cast<std::size_t>(i)], nullptr));
    if (!a || !g || a->map_state != XCB_MAP_STATE_VIEWABLE || a->_class != XCB_WINDOW_CLASS_INPUT_OUTPUT) continue;
    const std::int32_t border = g->border_width;
    // X gives the position of the border's outer corner but a size without the border: a width of
    // 200 with a border of 2 spans 204. Until a shape is read, the whole of this rectangle counts
    // as painted.
    const Rect outer{g->x, g->y, g->width + 2 * border, g->height + 2 * border};
    shown.push_back({kids[i], outer, border, g->depth, {outer}});
  }
  return shown;
}

void OwnWindowEraser::ask_shapes(std::vector<Shown>& windows, const Rect& area) {
  if (!shapes_) return;
  // Holds pointers into the caller's vector, which must not grow or move until the replies are in.
  std::vector<std::pair<Shown*, xcb_shape_get_rectangles_cookie_t>> asked;
  for (Shown& w : windows) {
    const Rect& o = w.outer;
    if (o.x >= area.x + area.w || o.y >= area.y + area.h || o.x + o.w <= area.x || o.y + o.h <= area.y) continue;
    asked.emplace_back(&w, xcb_shape_get_rectangles(c_, w.window, XCB_SHAPE_SK_BOUNDING));
  }
  for (auto& [w, cookie] : asked) {
    Reply<xcb_shape_get_rectangles_reply_t> r(xcb_shape_get_rectangles_reply(c_, cookie, nullptr));
    if (!r) continue;
    // The rectangles are relative to the window's origin, inside its border.
    const std::int32_t ox = w->outer.x + w->border, oy = w->outer.y + w->border;
    // An empty list stays empty: such a window paints nothing. With no reply the full outer
    // rectangle remains. For a plain window at 100 with a border of 2, the shape starts at -2, and
    // 102 - 2 gives 100 again.
    w->painted.clear();
    const xcb_rectangle_t* rects = xcb_shape_get_rectangles_rectangles(r.p);
    for (int i = 0; i < xcb_shape_get_rectangles_rectangles_length(r.p); ++i)
      w->painted.push_back({ox + rects[i].x, oy + rects[i].y, rects[i].width, rects[i].height});
  }
}

void OwnWindowEraser::erase(BgraFrame& frame, std::int32_t fx, std::int32_t fy) {
  if (!redirected_) return;
  const auto now = std::chrono::steady_clock::now();
  // Negative answers are dropped along with positive ones, so a window that gets its class late is
  // recognised at the first frame more than a second after the last clearing.
  if (now - own_checked_ > kOwnRecheck) {
    own_.clear();
    own_checked_ = now;
  }
  std::vector<Shown> shown = shown_windows();
  std::vector<xcb_window_t> listed;
  listed.reserve(shown.size());
  for (const Shown& w : shown) listed.push_back(w.window);
  learn(listed);

  const Rect area{fx, fy, static_cast<std::int32_t>(frame.width), static_cast<std::int32_t>(frame.height)};
  // Rectangles that do not meet give a zero size, never a negative one: spans 0 to 100 and 150 to
  // 200 give left 150, right 100 and width 0.
  auto intersect = [](const Rect& a, const Rect& b) {
    const std::int32_t left = std::max(a.x, b.x), top = std::max(a.y, b.y);
    const std::int32_t right = std::min(a.x + a.w, b.x + b.w), bottom = std::min(a.y + a.h, b.y + b.h);
    return Rect{left, top, std::max(0, right - left), std::max(0, bottom - top)};
  };
  const bool ours_here = std::any_of(shown.begin(), shown.end(), [&](const Shown& w) {
    return is_own(w.window) && intersect(w.outer, area).w > 0 && intersect(w.outer, area).h > 0;
  });
  // Only where our windows are painted: the frame's outline leaves the
  // area inside it as the screen shows it.
  if (ours_here) ask_shapes(shown, area);
  for (const Shown& mine : shown)
    if (is_own(mine.window)) recent_[mine.window] = {mine.painted, now};
  // A window of ours just hidden may still stand on the screen's picture
  // for a moment (the server repaints what it uncovered later): its last
  // place stays a hole for a while after.
  std::vector<Rect> holes;
  for (auto it = recent_.begin(); it != recent_.end();) {
    // The time is renewed on every frame that still lists the window, so the count runs from its
    // last sighting: last seen at 0 ms, it is still a hole at 200 ms and forgotten at 300 ms.
    if (now - it->second.at > kLinger) {
      it = recent_.erase(it);
      continue;
    }
    for (const Rect& piece : it->second.painted) {
      const Rect hole = intersect(piece, area);
      if (hole.w > 0 && hole.h > 0) holes.push_back(hole);
    }
    ++it;
  }
  if (holes.empty()) return;
  // With only a lingering place to fill, the shapes were not asked for above, yet the windows
  // beneath still need them.
  if (!ours_here) ask_shapes(shown, area);
  if (!desktop_read_ || desktop_area_.x != area.x || desktop_area_.y != area.y || desktop_area_.w != area.w ||
      desktop_area_.h != area.h)
    read_desktop(area);
  // Holes may overlap. Each starts again from the opaque desktop, so a translucent window is not
  // blended twice where two holes meet.
  for (const Rect& hole : holes) {
    // What lies under every window: the desktop.
    paint_desktop(hole, frame, fx, fy);
    // Each other window only where it is painted.
    for (const Shown& other : shown) {
      if (is_own(other.window)) continue;
      for (const Rect& its : other.painted) {
        const Rect part = intersect(its, hole);
        if (part.w == 0 || part.h == 0) continue;
        paint_window(other.window, other.outer, other.depth, part, frame, fx, fy);
      }
    }
  }
}

// A window of the root's depth and visual whose background is the root's
// own, at the area, beneath every other window and letting every press
// through: while it is mapped the screen shows the same pixels, and its
// pixels (the root's windows are redirected) are the desktop alone.
void OwnWindowEraser::read_desktop(const Rect& area) {
  // Set before anything can fail, so a failed read is also kept and not tried again on each frame
  // of the same area.
  desktop_read_ = true;
  desktop_area_ = area;
  desktop_.clear();
  // X sizes are 16 bits wide, so a larger area would wrap in the casts below. The empty buffer
  // makes paint_desktop use black.
  if (area.w <= 0 || area.h <= 0 || area.w > 0xffff || area.h > 0xffff) return;
  const xcb_window_t w = xcb_generate_id(c_);
  // The values must follow the order of the mask's bits, background before override-redirect. The
  // latter keeps a window manager from framing or moving the window.
  const std::uint32_t values[] = {XCB_BACK_PIXMAP_PARENT_RELATIVE, 1};
  xcb_create_window(c_, XCB_COPY_FROM_PARENT, w, root_, static_cast<std::int16_t>(area.x),
                    static_cast<std::int16_t>(area.y), static_cast<std::uint16_t>(area.w),
                    static_cast<std::uint16_t>(area.h), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                    XCB_CW_BACK_PIXMAP | XCB_CW_OVERRIDE_REDIRECT, values);
  // Zero rectangles make an empty input region, so pointer events pass to what lies beneath.
  if (shapes_) xcb_shape_rectangles(c_, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, XCB_CLIP_ORDERING_UNSORTED, w, 0, 0, 0, nullptr);
  const std::uint32_t bottom[] = {XCB_STACK_MODE_BELOW};
  xcb_configure_window(c_, w, XCB_CONFIG_WINDOW_STACK_MODE, bottom);
  xcb_map_window(c_, w);
  const xcb_pixmap_t pixmap = xcb_generate_id(c_);
  // A window has a pixmap to name only while it is mapped, so this must come after the map
  // request.
  xcb_generic_error_t* e = xcb_request_check(c_, xcb_composite_name_window_pixmap_checked(c_, w, pixmap));
  if (e) {
    std::free(e);
  } else {
    Reply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(c_, xcb_get_geometry(c_, w), nullptr));
    Reply<xcb_get_image_reply_t> image(xcb_get_image_reply(
        c_,
        xcb_get_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, 0, 0, static_cast<std::uint16_t>(area.w),
                      static_cast<std::uint16_t>(area.h), ~0u),
        nullptr));
    xcb_free_pixmap(c_, pixmap);
    const std::size_t bytes = std::size_t(area.w) * area.h * 4;
    if (g && (g->depth == 24 || g->depth == 32) && image &&
        static_cast<std::size_t>(xcb_get_image_data_length(image.p)) >= bytes) {
      const std::uint8_t* src = xcb_get_image_data(image.p);
      desktop_.assign(src, src + bytes);
      // The fourth byte carries no dependable alpha at depth 24, so every pixel is made opaque.
      for (std::size_t i = 3; i < bytes; i += 4) desktop_[i] = 255;
    }
  }
  xcb_destroy_window(c_, w);
  xcb_flush(c_);
}

void OwnWindowEraser::paint_desktop(const Rect& hole, BgraFrame& frame, std::int32_t fx, std::int32_t fy) {
  const bool known = !desktop_.empty();
  for (std::int32_t row = 0; row < hole.h; ++row) {
    // The hole was cut to the area, so these offsets are never negative: with the frame at x 100
    // and the hole at 130, writing starts 30 pixels, or 120 bytes, into the row.
    std::uint8_t* dst = frame.pixels.data() + std::size_t(hole.y - fy + row) * frame.stride + std::size_t(hole.x - fx) * 4;
    if (known) {
      const std::uint8_t* src = desktop_.data() + (std::size_t(hole.y - desktop_area_.y + row) * desktop_area_.w +
                                                   std::size_t(hole.x - desktop_area_.x)) * 4;
      std::memcpy(dst, src, std::size_t(hole.w) * 4);
      continue;
    }
    for (std::int32_t i = 0; i < hole.w; ++i) {
      dst[i * 4 + 0] = dst[i * 4 + 1] = dst[i * 4 + 2] = 0;
      dst[i * 4 + 3] = 255;
    }
  }
}

void OwnWindowEraser::paint_window(xcb_window_t w, const Rect& outer, std::uint8_t depth, const Rect& clip,
                                   BgraFrame& frame, std::int32_t fx, std::int32_t fy) {
  // The copying below assumes four bytes a pixel in BGRA order; for other depths what was already
  // painted stays.
  if (depth != 24 && depth != 32) return;
  const xcb_pixmap_t pixmap = xcb_generate_id(c_);
  if (xcb_generic_error_t* e = xcb_request_check(c_, xcb_composite_name_window_pixmap_checked(c_, w, pixmap))) {
    std::free(e);  // gone or unmapped since the listing
    return;
  }
  // The named pixmap includes the border, so the piece is measured from the outer corner and not
  // from the window's origin.
  Reply<xcb_get_image_reply_t> image(xcb_get_image_reply(
      c_,
      xcb_get_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, static_cast<std::int16_t>(clip.x - outer.x),
                    static_cast<std::int16_t>(clip.y - outer.y), static_cast<std::uint16_t>(clip.w),
                    static_cast<std::uint16_t>(clip.h), ~0u),
      nullptr));
  // Each call names a new pixmap, which the server would otherwise hold on to, so it is released
  // before the image is even checked.
  xcb_free_pixmap(c_, pixmap);
  if (!image || static_cast<std::size_t>(xcb_get_image_data_length(image.p)) < std::size_t(clip.w) * clip.h * 4) return;
  const std::uint8_t* src = xcb_get_image_data(image.p);
  for (std::int32_t row = 0; row < clip.h; ++row) {
    // The image's rows are packed at the clip's width, while the frame's rows are a stride apart.
    const std::uint8_t* s = src + std::size_t(row) * clip.w * 4;
    std::uint8_t* d = frame.pixels.data() + std::size_t(clip.y - fy + row) * frame.stride + std::size_t(clip.x - fx) * 4;
    if (depth == 24) {
      for (std::int32_t i = 0; i < clip.w; ++i) {
        std::memcpy(d + i * 4, s + i * 4, 3);
        d[i * 4 + 3] = 255;
      }
      continue;
    }
    // Windows with alpha hold premultiplied pixels: "over" what lies beneath.
    for (std::int32_t i = 0; i < clip.w; ++i) {
      // Colours already carry their alpha, so only the pixel beneath is scaled: source 100 with
      // alpha 128 over 200 gives 100 + 200 * 127 / 255 = 199. The cap at 255 stops a colour
      // brighter than its alpha from wrapping. The frame's alpha is left at the 255 that
      // paint_desktop wrote.
      const std::uint32_t a = s[i * 4 + 3];
      for (int k = 0; k < 3; ++k)
        d[i * 4 + k] = static_cast<std::uint8_t>(std::min<std::uint32_t>(255, s[i * 4 + k] + d[i * 4 + k] * (255 - a) / 255));
    }
  }
}

}  // namespace vexlo::platform
