#pragma once
// The quick-access window's current geometry: the one record its commands,
// its payload and its guard thread read. Held in `CaptureState` under the
// quick-overlay lock, which is taken only to copy or store the record and
// never together with the settings lock.

#include <cstdint>
#include <optional>
#include <string_view>

namespace vexlo::capture {

enum class DockEdge : std::uint8_t { Left, Right, Top, Bottom };

// "left", "right", "top", "bottom"; JSON null stands for no edge.
std::string_view dock_edge_name(DockEdge edge);
std::optional<DockEdge> dock_edge_from_name(std::string_view name);

struct QuickOverlayState {
  double scale = 1.0;      // of the monitor under the button at the last placement
  double origin_x = 32;    // button centre from the window's top-left, logical px
  double origin_y = 32;
  double arc_start = 0;    // degrees
  double arc_span = 0;     // degrees
  std::int32_t x = 0;      // top-left of the collapsed button, physical px
  std::int32_t y = 0;
  std::optional<DockEdge> dock_edge;
  bool expanded = false;
  bool extend_right = true;
  bool extend_down = true;
};

}  // namespace vexlo::capture
