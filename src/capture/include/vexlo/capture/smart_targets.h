#pragma once
// Smart capture targets: the other programs' windows (and large panels
// inside them) that the overlay lets the user pick with one click.

#include <cstdint>
#include <string>
#include <vector>

#include "vexlo/core/json.h"
#include "vexlo/core/localized.h"
#include "vexlo/platform/screen_capture.h"

namespace vexlo::capture {

struct MonitorGeometry {
  std::int32_t x = 0, y = 0;
  std::uint32_t width = 0, height = 0;  // the grabbed image's pixel size
  float scale = 1.0f;
};

inline constexpr std::uint32_t kFullScreenGroup = 0xFFFFFFFFu;
inline constexpr std::size_t kMaxTargetCandidates = 1600;

struct WindowTargetCandidate {
  std::string label;
  platform::WindowRect rect;
  std::uint32_t window_index = 0;
  bool is_child = false;
};

struct SmartTarget {
  std::string label;
  double x = 0, y = 0, width = 0, height = 0;  // fractions of the monitor
  std::uint32_t group = 0;
  std::uint8_t level = 0;  // 0 a window, 1 a panel inside it
};

// The walk over the window list, front-most first: visible, not minimised,
// ordinary windows of other processes with a title and a usable size, each
// followed by its child windows that make sensible panels. At most 1600.
std::vector<WindowTargetCandidate> smart_target_walk(const std::vector<platform::DesktopWindow>& windows,
                                                     std::uint32_t own_pid, Language language);

// One list per monitor: the candidates that overlap it by at least 32 × 24
// pixels, clipped and given as fractions of it, then the whole monitor.
std::vector<std::vector<SmartTarget>> collect_smart_capture_targets(const std::vector<WindowTargetCandidate>& candidates,
                                                                    const std::vector<MonitorGeometry>& monitors,
                                                                    Language language);

// Window classes of input-method and shadow helpers, never offered.
bool is_system_overlay_class(std::string_view class_name);

// The target list as the overlay payload writes it.
void write_smart_target_json(const SmartTarget& target, json::Writer& writer);

}  // namespace vexlo::capture
