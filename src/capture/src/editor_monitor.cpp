/*
 * Picks the monitor an editor window opens on: the one holding the centre of a given area, else
 * the first marked primary, else the first listed; an empty list gives none.
 */
#include "vexlo/capture/editor_monitor.h"

#include <cstdint>

namespace vexlo::capture {

std::optional<platform::CaptureMonitor> editor_monitor(const std::vector<platform::CaptureMonitor>& monitors,
                                                       const std::optional<MonitorArea>& near) {
  if (monitors.empty()) return std::nullopt;
  if (near && near->width > 0 && near->height > 0) {
    // In 64 bits: the window system's numbers are not trusted to stay small.
    const std::int64_t cx = std::int64_t{near->x} + near->width / 2, cy = std::int64_t{near->y} + near->height / 2;
    // Right and bottom edges are exclusive, so with screens at 0 to 1920 and 1920 to 3840 a centre
    // at 1920 belongs to the second alone.
    for (const auto& m : monitors)
      if (cx >= m.x && cx < std::int64_t{m.x} + m.width && cy >= m.y && cy < std::int64_t{m.y} + m.height) return m;
  }
  for (const auto& m : monitors)
    if (m.primary) return m;
  return monitors.front();
}

}  // namespace vexlo::capture
