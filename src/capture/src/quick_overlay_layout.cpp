// Placement of the quick-access button: which monitor, which edge it is
// docked to, where the panel goes and the arc its actions take.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "vexlo/capture/quick_overlay.h"
#include "vexlo/core/json.h"

namespace vexlo::capture {
namespace {

// round(value) saturated to 32 bits, NaN as 0.
std::int32_t px(double value) {
  // NaN fails both range tests below, and casting it to an integer is undefined, so it has to
  // leave first.
  if (std::isnan(value)) return 0;
  const double r = std::round(value);
  // The limits are compared as doubles before the cast, because casting a double outside the
  // 32-bit range is undefined.
  if (r >= std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
  if (r <= std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(r);
}

// Rounds up, so a tolerance of 1.5 becomes 2 pixels at scale 1 and 3 at scale 1.5 (2.25).
std::int32_t px_ceil(double value) { return px(std::ceil(value)); }

std::int64_t distance(std::int64_t a, std::int64_t b) { return std::llabs(a - b); }

// The right and bottom borders are exclusive, so a point on the seam of two adjacent monitors
// belongs to just one. A point on no monitor takes the first in the list, which must therefore not
// be empty.
const platform::MonitorInfo& monitor_at(const std::vector<platform::MonitorInfo>& monitors, std::int64_t x,
                                        std::int64_t y) {
  for (const auto& m : monitors)
    if (m.x <= x && x < std::int64_t{m.x} + m.width && m.y <= y && y < std::int64_t{m.y} + m.height) return m;
  return monitors.front();
}

// Angles in degrees that fit 0 pointing right and 90 pointing down: a left dock's arc runs from
// -90 to 90, away from its edge.
struct Arc {
  std::optional<DockEdge> edge;
  double start, span;
};

// Left and right are tested before top and bottom, so a corner reports its side edge and a quarter
// circle. With no edge touched the arc is the full circle.
Arc arc_for(bool left, bool right, bool top, bool bottom) {
  if (left) {
    if (top) return {DockEdge::Left, 0, 90};
    if (bottom) return {DockEdge::Left, right ? 180.0 : 270.0, 90};
    return {DockEdge::Left, -90, 180};
  }
  if (right) {
    if (top) return {DockEdge::Right, 90, 90};
    if (bottom) return {DockEdge::Right, 180, 90};
    return {DockEdge::Right, 90, 180};
  }
  if (top) return {DockEdge::Top, 0, 180};
  if (bottom) return {DockEdge::Bottom, 180, 180};
  return {std::nullopt, -90, 360};
}

// Centres the panel on the button, then keeps it `margin` inside the monitor. With origin 0,
// extent 1920, panel 280 and margin 8 the range is 8 to 1632, so centre 42 gives -98 and then 8. A
// panel too big for the monitor starts at `low`; without the max, std::clamp would get reversed
// bounds.
std::int64_t clamp_panel(std::int64_t centre, std::int64_t origin, std::int64_t extent, std::int64_t panel,
                         std::int64_t margin) {
  const std::int64_t low = origin + margin;
  const std::int64_t high = std::max(low, origin + extent - panel - margin);
  return std::clamp(centre - panel / 2, low, high);
}

void write_layout(json::Writer& w, bool right, bool down, double ox, double oy, double start, double span,
                  const std::optional<DockEdge>& edge) {
  w.begin_object()
      .member("extendRight", right)
      .member("extendDown", down)
      .member("originX", ox)
      .member("originY", oy)
      .member("arcStart", start)
      .member("arcSpan", span)
      .key("dockEdge");
  if (edge) w.string(dock_edge_name(*edge));
  else w.null();
  w.end_object();
}

}  // namespace

Result<QuickOverlayGeometry> compute_quick_overlay_layout(const std::vector<platform::MonitorInfo>& monitors,
                                                          std::int32_t x, std::int32_t y) {
  if (monitors.empty()) return make_error("NO_MONITOR", kNoMonitor);
  const platform::MonitorInfo& m = monitor_at(monitors, x, y);
  const double s = m.scale;
  // At scale 1.5 these are 96, 15, 3, 420 and 12 pixels.
  const std::int64_t b = px(64 * s), margin = px(10 * s), tolerance = px_ceil(1.5 * s), k = px(280 * s), n = px(8 * s);
  const std::int64_t left = m.x, top = m.y, right = std::int64_t{m.x} + m.width, bottom = std::int64_t{m.y} + m.height;
  // Docked means resting one margin away from the edge, not touching it. At scale 1 on a monitor
  // from 0 to 1920, x counts as left from 8 to 12 and as right from 1844 to 1848.
  const bool at_left = distance(x, left + margin) <= tolerance;
  const bool at_right = distance(std::int64_t{x} + b + margin, right) <= tolerance;
  const bool at_top = distance(y, top + margin) <= tolerance;
  const bool at_bottom = distance(std::int64_t{y} + b + margin, bottom) <= tolerance;
  const Arc arc = arc_for(at_left, at_right, at_top, at_bottom);

  QuickOverlayGeometry g;
  g.scale = s;
  const std::int64_t cx = x + b / 2, cy = y + b / 2;
  g.panel_x = static_cast<std::int32_t>(clamp_panel(cx, left, m.width, k, n));
  g.panel_y = static_cast<std::int32_t>(clamp_panel(cy, top, m.height, k, n));
  // The button's centre inside the panel, with the scale divided out. At scale 1 and x 10 the
  // centre is 42 and the panel starts at 8, so originX is 34.
  g.originX = static_cast<double>(cx - g.panel_x) / s;
  g.originY = static_cast<double>(cy - g.panel_y) / s;
  g.arcStart = arc.start;
  g.arcSpan = arc.span;
  g.dockEdge = arc.edge;
  // 140 is half the unscaled panel: a button left of the panel's middle, or exactly on it, extends
  // right.
  g.extendRight = g.originX <= 140;
  g.extendDown = g.originY <= 140;
  return g;
}

std::string write_quick_overlay_layout_json(const QuickOverlayGeometry& g) {
  json::Writer w;
  write_layout(w, g.extendRight, g.extendDown, g.originX, g.originY, g.arcStart, g.arcSpan, g.dockEdge);
  return w.take();
}

std::string write_quick_overlay_layout_json(const QuickOverlayState& s) {
  json::Writer w;
  write_layout(w, s.extend_right, s.extend_down, s.origin_x, s.origin_y, s.arc_start, s.arc_span, s.dock_edge);
  return w.take();
}

// A saved position counts only when both coordinates are set. Next come the centre of the main
// window, of the primary monitor, of the first monitor, and last the fixed point. Whichever is
// chosen, a saved one included, still passes through the clamp.
std::pair<std::int32_t, std::int32_t> choose_quick_overlay_anchor(
    const settings::QuickOverlaySettings& quick, const std::optional<platform::MonitorInfo>& main_window,
    const std::vector<platform::MonitorInfo>& monitors) {
  auto centred = [](const platform::MonitorInfo& r) {
    const std::int64_t side = px(64 * r.scale);
    // A window narrower than the button gives offset 0 instead of a negative one.
    const std::int64_t x = r.x + std::max<std::int64_t>(0, r.width - side) / 2;
    const std::int64_t y = r.y + std::max<std::int64_t>(0, r.height - side) / 2;
    // Only the upper limit needs a check: the offset is never negative, so the sum cannot drop
    // below the 32-bit origin.
    constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
    return std::pair<int, int>{static_cast<int>(std::min(x, kMax)), static_cast<int>(std::min(y, kMax))};
  };
  std::pair<int, int> anchor{24, 160};
  if (quick.positionX && quick.positionY) {
    anchor = {*quick.positionX, *quick.positionY};
  } else if (main_window) {
    anchor = centred(*main_window);
  } else if (!monitors.empty()) {
    auto primary = std::find_if(monitors.begin(), monitors.end(), [](const auto& m) { return m.primary; });
    anchor = centred(primary != monitors.end() ? *primary : monitors.front());
  }
  return platform::clamp_quick_overlay_position(monitors, anchor.first, anchor.second);
}

}  // namespace vexlo::capture
