#pragma once
// Small geometry of four-cornered boxes shared by detection and the run.

#include <algorithm>
#include <array>
#include <cmath>

#include "vexlo/ocr/ocr.h"

namespace vexlo::ocr {

inline float distance(OcrPoint a, OcrPoint b) { return std::hypot(a.x - b.x, a.y - b.y); }

// Half the absolute shoelace sum.
inline float quad_area(const std::array<OcrPoint, 4>& p) {
  float sum = 0;
  for (int i = 0; i < 4; ++i) {
    const OcrPoint& a = p[i];
    const OcrPoint& b = p[(i + 1) % 4];
    sum += a.x * b.y - b.x * a.y;
  }
  return std::fabs(sum) / 2.0f;
}

inline float quad_perimeter(const std::array<OcrPoint, 4>& p) {
  return distance(p[0], p[1]) + distance(p[1], p[2]) + distance(p[2], p[3]) + distance(p[3], p[0]);
}

// The upright rectangle around four corners.
struct QuadBounds {
  float min_x, max_x, min_y, max_y;
};
inline QuadBounds quad_bounds(const std::array<OcrPoint, 4>& p) {
  QuadBounds b{p[0].x, p[0].x, p[0].y, p[0].y};
  for (const OcrPoint& c : p) {
    b.min_x = std::min(b.min_x, c.x);
    b.max_x = std::max(b.max_x, c.x);
    b.min_y = std::min(b.min_y, c.y);
    b.max_y = std::max(b.max_y, c.y);
  }
  return b;
}

// Sorts four corners by x (keeping their order among equal x), then takes
// the upper of the two left ones as top-left and the upper of the two right
// ones as top-right; on equal y the later one of a pair is the upper.
std::array<OcrPoint, 4> order_corners(const std::array<OcrPoint, 4>& corners);

}  // namespace vexlo::ocr
