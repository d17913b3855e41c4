#pragma once
// What the tracking tests look for on the editor's window: the largest
// light square on a dark ground, the tracking mark's red, and a text read
// without the spaces the OCR engine puts in or leaves out. The includer
// brings the screen grab (x11_fixture.h) first.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vexlo::test {

// The largest light square on a dark ground in the window left of the
// side panel (the preview; the panel's own small picker stands right of
// it): its middle and side in window pixels, or nothing.
struct SquareSeen {
  double x = 0, y = 0;
  int side = 0;
};

inline std::optional<SquareSeen> light_square(const Grab& g, int right) {
  const auto px = [&](int x, int y) { return &g.rgb[(static_cast<std::size_t>(y) * g.width + x) * 3]; };
  const auto light = [&](int x, int y) { const unsigned char* p = px(x, y); return p[0] > 200 && p[1] > 200 && p[2] > 200; };
  const auto dark = [&](int x, int y) { const unsigned char* p = px(x, y); return p[0] < 90 && p[1] < 90 && p[2] < 90; };
  std::vector<char> seen(static_cast<std::size_t>(g.width) * g.height, 0);
  std::optional<SquareSeen> best;
  for (int y0 = 1; y0 < g.height - 1; ++y0)
    for (int x0 = 1; x0 < std::min(right, g.width - 1); ++x0) {
      if (seen[y0 * g.width + x0] || !light(x0, y0)) continue;
      // The light pixels joined to this one, their box and centroid.
      std::vector<std::pair<int, int>> todo{{x0, y0}};
      seen[y0 * g.width + x0] = 1;
      int minx = x0, maxx = x0, miny = y0, maxy = y0;
      double sx = 0, sy = 0;
      std::size_t n = 0;
      while (!todo.empty()) {
        auto [x, y] = todo.back();
        todo.pop_back();
        ++n, sx += x, sy += y;
        minx = std::min(minx, x), maxx = std::max(maxx, x), miny = std::min(miny, y), maxy = std::max(maxy, y);
        for (auto [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
          const int nx = x + dx, ny = y + dy;
          if (nx < 1 || ny < 1 || nx >= std::min(right, g.width - 1) || ny >= g.height - 1) continue;
          if (seen[ny * g.width + nx] || !light(nx, ny)) continue;
          seen[ny * g.width + nx] = 1;
          todo.push_back({nx, ny});
        }
      }
      const int w = maxx - minx + 1, h = maxy - miny + 1;
      if (w < 12 || std::abs(w - h) > 2 || static_cast<double>(n) < 0.9 * w * h) continue;
      // Past the edge the picture's scaling softens: the ground a few pixels out.
      if (minx < 4 || maxx + 4 >= g.width || !dark(minx - 4, (miny + maxy) / 2) || !dark(maxx + 4, (miny + maxy) / 2)) continue;
      if (!best || w > best->side) best = SquareSeen{sx / static_cast<double>(n), sy / static_cast<double>(n), w};
    }
  return best;
}

// The pixels of the tracking mark's red within a box of the window.
inline int mark_pixels(const Grab& g, int x0, int y0, int x1, int y1) {
  int n = 0;
  for (int y = std::max(0, y0); y < std::min(g.height, y1); ++y)
    for (int x = std::max(0, x0); x < std::min(g.width, x1); ++x) {
      const unsigned char* p = &g.rgb[(static_cast<std::size_t>(y) * g.width + x) * 3];
      if (p[0] > 150 && p[1] < 110 && p[2] < 120 && p[0] - p[1] > 70) ++n;
    }
  return n;
}

// The text without its spaces, which the OCR engine reads or leaves out
// after a comma as it sees fit.
inline std::string squeezed(std::string text) {
  text.erase(std::remove_if(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c); }), text.end());
  return text;
}

}  // namespace vexlo::test
