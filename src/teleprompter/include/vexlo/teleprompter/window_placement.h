#pragma once
// Where the teleprompter window goes: its default place at the top of a
// monitor's work area and the clamp that keeps it whole inside one. Physical
// pixels throughout; logical sizes are scaled (a scale below 1 counts as 1),
// rounded half away from zero and kept in the unsigned 32-bit range.

#include <cstdint>
#include <optional>
#include <string>

namespace vexlo::teleprompter {

struct WorkArea {
  std::int32_t left = 0, top = 0, right = 0, bottom = 0;
};

struct WindowRect {
  std::int32_t x = 0, y = 0;
  std::uint32_t width = 0, height = 0;
  bool operator==(const WindowRect&) const = default;
};

inline constexpr std::uint32_t kDefaultWidth = 720, kDefaultHeight = 300, kTopMargin = 24;
inline constexpr std::uint32_t kMinWidth = 480, kMinHeight = 180;

// A logical length times the scale.
std::uint32_t scaled(std::uint32_t logical, std::optional<double> scale);

// Centred at the top of the work area, 24 logical pixels down when it fits,
// never larger than the area.
WindowRect default_teleprompter_placement(const WorkArea& area, std::optional<double> scale);
// At least 480 x 180 logical pixels, at most the work area, wholly inside it.
WindowRect clamp_teleprompter_rect(const WorkArea& area, std::optional<double> scale, const WindowRect& current);

// The resize directions: ASCII letters lower-cased, "-" and "_" dropped.
enum class ResizeEdge { North, South, East, West, NorthEast, NorthWest, SouthEast, SouthWest };
std::optional<ResizeEdge> parse_resize_direction(std::string_view direction);

}  // namespace vexlo::teleprompter
