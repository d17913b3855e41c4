/*
 * Computes where the teleprompter window goes: a default position, a correction of an existing
 * rectangle, and the parsing of resize directions. Logical sizes are first scaled to pixels, then
 * limited by the work area. Edge arithmetic runs in 64 bits and is saturated only when stored, so
 * extreme coordinates cannot overflow.
 */
#include "vexlo/teleprompter/window_placement.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

namespace vexlo::teleprompter {
namespace {

using Wide = std::int64_t;

std::int32_t saturate(Wide v) {
  return static_cast<std::int32_t>(
      std::clamp<Wide>(v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// The finite test is needed because NaN would pass the comparison with 1.0.
double effective(std::optional<double> scale) {
  if (!scale || !std::isfinite(*scale) || *scale < 1.0) return 1.0;
  return *scale;
}

// Width and height of the area, each at least 1.
Wide span(std::int32_t from, std::int32_t to) { return std::max<Wide>(Wide{to} - Wide{from}, 1); }

}  // namespace

std::uint32_t scaled(std::uint32_t logical, std::optional<double> scale) {
  const double v = std::round(static_cast<double>(logical) * effective(scale));
  // Converting a double beyond the target range is undefined, so large results are capped first.
  // In the normal case 125 at scale 1.5 gives 187.5, stored as 188.
  if (v >= static_cast<double>(std::numeric_limits<std::uint32_t>::max())) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(v);
}

WindowRect default_teleprompter_placement(const WorkArea& a, std::optional<double> scale) {
  const Wide aw = span(a.left, a.right), ah = span(a.top, a.bottom);
  const Wide w = std::min<Wide>(aw, scaled(kDefaultWidth, scale));
  const Wide h = std::min<Wide>(ah, scaled(kDefaultHeight, scale));
  WindowRect r;
  r.width = static_cast<std::uint32_t>(w);
  r.height = static_cast<std::uint32_t>(h);
  r.x = saturate(Wide{a.left} + (aw - w) / 2);
  // The top margin shrinks when space is short: with top 0, bottom 600, height 580 and margin 40,
  // y is 20.
  r.y = saturate(std::min<Wide>(Wide{a.top} + scaled(kTopMargin, scale), Wide{a.bottom} - h));
  return r;
}

WindowRect clamp_teleprompter_rect(const WorkArea& a, std::optional<double> scale, const WindowRect& c) {
  const Wide aw = span(a.left, a.right), ah = span(a.top, a.bottom);
  // The work area wins over the minimum: a requested 100 with a scaled minimum of 300 in an area
  // 250 wide gives 250.
  const Wide w = std::min<Wide>(aw, std::max<Wide>(c.width, scaled(kMinWidth, scale)));
  const Wide h = std::min<Wide>(ah, std::max<Wide>(c.height, scaled(kMinHeight, scale)));
  WindowRect r;
  r.width = static_cast<std::uint32_t>(w);
  r.height = static_cast<std::uint32_t>(h);
  // The inner max keeps the upper bound from falling below the lower, which std::clamp requires.
  // For an area from 0 to 1920 and width 400, x 1800 becomes 1520.
  r.x = saturate(std::clamp<Wide>(c.x, a.left, std::max<Wide>(a.left, Wide{a.right} - w)));
  r.y = saturate(std::clamp<Wide>(c.y, a.top, std::max<Wide>(a.top, Wide{a.bottom} - h)));
  return r;
}

// Case, hyphens and underscores are ignored, so "North-East" and "north_east" both match;
// "eastnorth" or an empty string gives nullopt.
std::optional<ResizeEdge> parse_resize_direction(std::string_view direction) {
  std::string n;
  for (char c : direction) {
    if (c == '-' || c == '_') continue;
    n.push_back((c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c);
  }
  static constexpr std::pair<std::string_view, ResizeEdge> kEdges[] = {
      {"north", ResizeEdge::North},         {"south", ResizeEdge::South},
      {"east", ResizeEdge::East},           {"west", ResizeEdge::West},
      {"northeast", ResizeEdge::NorthEast}, {"northwest", ResizeEdge::NorthWest},
      {"southeast", ResizeEdge::SouthEast}, {"southwest", ResizeEdge::SouthWest},
  };
  for (const auto& [name, edge] : kEdges)
    if (n == name) return edge;
  return std::nullopt;
}

}  // namespace vexlo::teleprompter
