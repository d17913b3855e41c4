#pragma once
// The source-filter passes on the CPU: per filter a horizontal and a
// vertical pass over float pixels (the whole picture's Gaussian within the
// rectangle, or block averages inside it), then the
// colour adjustment. The passes round to 8 bits where an 8-bit picture
// would, so the result is exact as BGRA8.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "vexlo/nle/export/render/frame_compositor.h"
#include "vexlo/nle/export/plan/source_filters.h"

namespace vexlo::nle::export_render {

using vexlo::nle::export_plan::ColorAdjustment;
using vexlo::nle::export_plan::SourceFilter;

// Each byte's value as a float, k / 255 exactly as the division gives it.
inline constexpr std::array<float, 256> kByteFloats = [] {
  std::array<float, 256> v{};
  for (int k = 0; k < 256; ++k) v[std::size_t(k)] = float(k) / 255.0f;
  return v;
}();

// lround of a value in [0, 255] (a NaN gives 0), without the library call:
// the whole part and whether the fraction reaches a half, both exact below
// 2^23, so every byte is the one lround gives.
inline std::uint8_t round_to_byte(float v) {
  if (!(v >= 0.0f)) return 0;
  const int whole = int(v);
  return static_cast<std::uint8_t>(whole + (v - float(whole) >= 0.5f ? 1 : 0));
}

// One direction of a Gaussian over rows of `channels` floats a pixel (at
// most 4), edges clamped, radius ceil(3 sigma).
std::vector<float> gaussian_pass(const std::vector<float>& in, int channels, int width, int height, float sigma,
                                 bool vertical);

// The same pass's rows [first, end) alone when vertical, its columns
// [first, end) of every row when not, each summed as the whole pass sums it.
std::vector<float> gaussian_window(const std::vector<float>& in, int channels, int width, int height, float sigma,
                                   bool vertical, int first, int end);

// `source` unchanged when there is nothing to apply.
BgraFrame apply_source_filters(const BgraFrame& source, const std::vector<SourceFilter>& filters,
                               const std::optional<ColorAdjustment>& adjustment);

}  // namespace vexlo::nle::export_render
