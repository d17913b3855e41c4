// Where the camera preview goes: the bottom-right corner of the work area
// of the monitor in use, unless the user has dragged it elsewhere.
#include <algorithm>
#include <cmath>
#include <limits>

#include "vexlo/recording_session/camera_windows.h"

namespace vexlo::recording_session {

namespace {

Error preview_error(std::string text) { return make_error("CAMERA_PREVIEW", std::move(text)); }

std::uint32_t scaled_size(double logical, double e) {
  const double v = std::round(logical * e);
  if (!(v >= 1)) return 1;
  if (v > 4294967295.0) return 4294967295u;
  return static_cast<std::uint32_t>(v);
}

std::int32_t saturating_i32(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  if (v <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(v);
}

// Squared distance from the point to the rectangle (0 inside).
double distance_to(const PreviewMonitor& m, int px, int py) {
  const double dx = px < m.x ? m.x - px : (px >= m.x + m.width ? px - (m.x + m.width - 1) : 0);
  const double dy = py < m.y ? m.y - py : (py >= m.y + m.height ? py - (m.y + m.height - 1) : 0);
  return dx * dx + dy * dy;
}

int clamp_int(std::int64_t v) {
  return static_cast<int>(std::clamp<std::int64_t>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

}  // namespace

Result<PreviewRect> camera_preview_rect(const std::vector<PreviewMonitor>& monitors, int anchor_x, int anchor_y,
                                        double scale) {
  if (monitors.empty()) return preview_error("camera preview monitor is unavailable");
  const PreviewMonitor* nearest = &monitors.front();
  double best = distance_to(*nearest, anchor_x, anchor_y);
  for (const PreviewMonitor& m : monitors) {
    const double d = distance_to(m, anchor_x, anchor_y);
    if (d < best) {
      best = d;
      nearest = &m;
    }
  }
  const double e = std::max(std::isnan(scale) ? 1.0 : scale, 1.0);
  PreviewRect rect;
  rect.width = scaled_size(288, e);
  rect.height = scaled_size(340, e);
  const std::int32_t margin = saturating_i32(std::round(24 * scale));
  const std::int64_t right = std::int64_t{nearest->work_x} + nearest->work_width;
  const std::int64_t bottom = std::int64_t{nearest->work_y} + nearest->work_height;
  rect.x = clamp_int(right - margin - std::int64_t{rect.width});
  rect.y = clamp_int(bottom - margin - std::int64_t{rect.height});
  return rect;
}

Status place_recording_camera_preview(CameraWindows& windows, const std::optional<recording::RecordingRegion>& anchor) {
  if (!windows.preview_exists()) return {};
  int px = 0, py = 0;
  double s = 1;
  if (anchor) {
    px = clamp_int(std::int64_t{anchor->x} + anchor->width / 2);
    py = clamp_int(std::int64_t{anchor->y} + anchor->height / 2);
    s = std::max(static_cast<double>(anchor->scaleFactor), 1.0);
  } else if (auto main = windows.main_window_frame()) {
    px = clamp_int(std::int64_t{main->x} + main->width / 2);
    py = clamp_int(std::int64_t{main->y} + main->height / 2);
    s = main->scale.value_or(1.0);
  }
  VX_ASSIGN_OR_RETURN(const PreviewRect rect, camera_preview_rect(windows.monitors(), px, py, s));
  return windows.move_resize_preview(rect);
}

}  // namespace vexlo::recording_session
