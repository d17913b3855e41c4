#include <algorithm>
#include <cmath>
#include <vector>

#include "vexlo/collage/item_edits.h"

namespace vexlo::collage {
namespace {

double lanczos3(double x) {
  x = std::fabs(x);
  if (x < 1e-12) return 1.0;
  if (x >= 3.0) return 0.0;
  const double px = M_PI * x;
  return 3.0 * std::sin(px) * std::sin(px / 3.0) / (px * px);
}

struct Tap {
  std::int64_t first = 0;
  std::vector<double> weights;
};

// Weights of every output sample along one axis; the kernel widens by the
// scale factor when shrinking so that every source sample contributes.
std::vector<Tap> taps(std::uint32_t in, std::uint32_t out) {
  const double scale = static_cast<double>(in) / out;
  const double stretch = std::max(scale, 1.0);
  const double support = 3.0 * stretch;
  std::vector<Tap> result(out);
  for (std::uint32_t o = 0; o < out; ++o) {
    const double centre = (o + 0.5) * scale - 0.5;
    auto lo = static_cast<std::int64_t>(std::floor(centre - support));
    auto hi = static_cast<std::int64_t>(std::ceil(centre + support));
    lo = std::max<std::int64_t>(lo, 0);
    hi = std::min<std::int64_t>(hi, std::int64_t{in} - 1);
    Tap& tap = result[o];
    tap.first = lo;
    double sum = 0;
    for (std::int64_t i = lo; i <= hi; ++i) {
      const double w = lanczos3((static_cast<double>(i) - centre) / stretch);
      tap.weights.push_back(w);
      sum += w;
    }
    if (sum != 0)
      for (auto& w : tap.weights) w /= sum;
  }
  return result;
}

}  // namespace

capture::RgbaImage resample_lanczos3(const capture::RgbaImage& image, std::uint32_t width, std::uint32_t height) {
  if (image.width == width && image.height == height) return image;
  const std::uint32_t ow = image.width, oh = image.height;
  const auto vertical = taps(oh, height);
  std::vector<float> mid(std::size_t{ow} * height * 4);
  for (std::uint32_t y = 0; y < height; ++y) {
    const Tap& tap = vertical[y];
    float* row = mid.data() + std::size_t{y} * ow * 4;
    for (std::size_t k = 0; k < tap.weights.size(); ++k) {
      const std::uint8_t* src = image.pixels.data() + std::size_t(tap.first + std::int64_t(k)) * ow * 4;
      const auto w = static_cast<float>(tap.weights[k]);
      for (std::size_t i = 0; i < std::size_t{ow} * 4; ++i) row[i] += w * src[i];
    }
  }
  const auto horizontal = taps(ow, width);
  capture::RgbaImage out;
  out.width = width;
  out.height = height;
  out.pixels.resize(std::size_t{width} * height * 4);
  for (std::uint32_t y = 0; y < height; ++y) {
    const float* row = mid.data() + std::size_t{y} * ow * 4;
    std::uint8_t* dst = out.pixels.data() + std::size_t{y} * width * 4;
    for (std::uint32_t x = 0; x < width; ++x) {
      const Tap& tap = horizontal[x];
      for (int c = 0; c < 4; ++c) {
        double v = 0;
        for (std::size_t k = 0; k < tap.weights.size(); ++k)
          v += tap.weights[k] * row[std::size_t(tap.first + std::int64_t(k)) * 4 + c];
        dst[std::size_t{x} * 4 + c] = static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L));
      }
    }
  }
  return out;
}

}  // namespace vexlo::collage
