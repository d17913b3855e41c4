#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "box_geometry.h"
#include "run_internal.h"

namespace vexlo::ocr {
namespace {

// A pixel this far from the row's usual colour, in any channel, is ink.
constexpr int kInkDifference = 40;
// The edge row crosses the line's letters (and not only the tips of its
// capitals and ascenders) when it holds at least this share of the ink of
// the line's middle row.
constexpr float kCutInkShare = 0.5f;
constexpr std::uint32_t kMinCutColumns = 3;

const std::uint8_t* pixel(const ImageView& rgb, std::uint32_t x, std::uint32_t y) {
  return rgb.pixels + static_cast<std::size_t>(y) * rgb.stride + static_cast<std::size_t>(x) * 3;
}

// Columns x0..x1 of row y that differ from the row's median colour there.
std::uint32_t ink_columns(const ImageView& rgb, std::uint32_t y, std::uint32_t x0, std::uint32_t x1) {
  std::vector<std::uint8_t> channel[3];
  for (std::uint32_t x = x0; x <= x1; ++x)
    for (int c = 0; c < 3; ++c) channel[c].push_back(pixel(rgb, x, y)[c]);
  int median[3];
  for (int c = 0; c < 3; ++c) {
    auto mid = channel[c].begin() + static_cast<std::ptrdiff_t>(channel[c].size() / 2);
    std::nth_element(channel[c].begin(), mid, channel[c].end());
    median[c] = *mid;
  }
  std::uint32_t ink = 0;
  for (std::uint32_t x = x0; x <= x1; ++x) {
    const std::uint8_t* p = pixel(rgb, x, y);
    bool differs = false;
    for (int c = 0; c < 3; ++c) differs = differs || std::abs(int{p[c]} - median[c]) >= kInkDifference;
    ink += differs;
  }
  return ink;
}

}  // namespace

bool cut_by_area_edge(const ImageView& rgb, const DetectedBox& box) {
  if (rgb.layout != PixelLayout::Rgb8 || rgb.width == 0 || rgb.height < 2) return false;
  const auto [min_x, max_x, min_y, max_y] = quad_bounds(box.corners);
  const float last_row = static_cast<float>(rgb.height - 1);
  // Only a box that reaches the edge: the edge row may as well run through
  // the next line, just outside a whole one.
  const bool at_top = min_y <= 1.5f, at_bottom = max_y >= last_row - 1.5f;
  if (!at_top && !at_bottom) return false;
  const auto column = [&](float x) {
    return static_cast<std::uint32_t>(std::clamp(std::lround(x), 0L, static_cast<long>(rgb.width - 1)));
  };
  const std::uint32_t x0 = column(min_x), x1 = column(max_x);
  if (x1 <= x0) return false;
  const auto middle = static_cast<std::uint32_t>(std::clamp(std::lround((min_y + max_y) / 2), 0L,
                                                            static_cast<long>(rgb.height - 1)));
  const float inside = static_cast<float>(ink_columns(rgb, middle, x0, x1));
  const auto crosses = [&](std::uint32_t row) {
    const std::uint32_t ink = ink_columns(rgb, row, x0, x1);
    return ink >= kMinCutColumns && static_cast<float>(ink) >= inside * kCutInkShare;
  };
  return (at_top && crosses(0)) || (at_bottom && crosses(rgb.height - 1));
}

}  // namespace vexlo::ocr
