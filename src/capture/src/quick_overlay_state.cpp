/*
 * Turns a dock edge into its lower-case name and back; names must match exactly, and an unknown
 * one gives no edge.
 */
#include "vexlo/capture/quick_overlay_state.h"

namespace vexlo::capture {

std::string_view dock_edge_name(DockEdge edge) {
  switch (edge) {
    case DockEdge::Left: return "left";
    case DockEdge::Right: return "right";
    case DockEdge::Top: return "top";
    case DockEdge::Bottom: return "bottom";
  }
  // Reached only by a value outside the four enumerators.
  return "left";
}

std::optional<DockEdge> dock_edge_from_name(std::string_view name) {
  if (name == "left") return DockEdge::Left;
  if (name == "right") return DockEdge::Right;
  if (name == "top") return DockEdge::Top;
  if (name == "bottom") return DockEdge::Bottom;
  return std::nullopt;
}

}  // namespace vexlo::capture
