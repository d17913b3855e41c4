/*
 * Makes the see-through corners of a picture opaque, in place. A pixel in the four corner squares
 * that is not yet opaque takes its colour from the highest alpha found on a diagonal towards the
 * middle, and the rest of the picture is left alone. The radius sets both the squares' size and
 * the length of that search.
 */
#include "vexlo/recording/window_alpha.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace vexlo::recording {

namespace {
constexpr const char* kWindowAlphaError = "RECORDING_WINDOW_ALPHA";
}  // namespace

// A quarter of the shorter side, held to 1..64: 1920x1080 gives 64, 100x40 gives 10.
std::uint32_t window_alpha_repair_radius(std::uint32_t width, std::uint32_t height) {
  return std::max<std::uint32_t>(1, std::min<std::uint32_t>(64, std::min(width, height) / 4));
}

Status check_window_alpha_dimensions(std::uint32_t width, std::uint32_t height) {
  auto fits = [](std::uint32_t side) { return side >= 2 && side <= 16384; };
  if (fits(width) && fits(height)) return ok_status();
  return make_error(kWindowAlphaError, "unsupported window-alpha texture dimensions " + std::to_string(width) + "x" +
                                           std::to_string(height));
}

void apply_window_alpha(platform::BgraFrame& frame) {
  const std::int64_t w = frame.width, h = frame.height;
  if (w == 0 || h == 0) return;
  const std::int64_t radius = window_alpha_repair_radius(frame.width, frame.height);
  // Reads come from the untouched picture, as every pixel is decided alone.
  const std::vector<std::uint8_t> source = frame.pixels;
  auto at = [&](std::int64_t x, std::int64_t y) {
    x = std::clamp<std::int64_t>(x, 0, w - 1);
    y = std::clamp<std::int64_t>(y, 0, h - 1);
    return source.data() + y * frame.stride + x * 4;
  };
  auto fix = [&](std::int64_t x, std::int64_t y) {
    const std::uint8_t* current = at(x, y);
    std::uint8_t* out = frame.pixels.data() + y * frame.stride + x * 4;
    if (current[3] >= 255) {  // alpha >= 254.5/255
      out[3] = 255;
      return;
    }
    const std::int64_t step_x = x < w / 2 ? 1 : -1, step_y = y < h / 2 ? 1 : -1;
    const std::uint8_t* best = current;
    for (std::int64_t d = 1; d <= 64 && d <= radius; ++d) {
      const std::uint8_t* p = at(x + step_x * d, y + step_y * d);
      // Strictly greater, so of equal alphas the one nearest the pixel wins.
      if (p[3] > best[3]) best = p;
    }
    // Undoes premultiplied alpha, rounding to nearest: colour 100 at alpha 128 gives (25500 + 64)
    // / 128 = 199. With no alpha along the whole diagonal the pixel becomes black.
    for (int c = 0; c < 3; ++c)
      out[c] = best[3] == 0 ? 0 : static_cast<std::uint8_t>(std::min<int>(255, (best[c] * 255 + best[3] / 2) / best[3]));
    out[3] = 255;
  };
  for (std::int64_t y = 0; y < h; ++y) {
    const std::int64_t edge_y = std::min(y, h - 1 - y);
    for (std::int64_t x = 0; x < w; ++x) {
      const std::int64_t edge_x = std::min(x, w - 1 - x);
      // With the loop's own ++x the jump lands on the right-hand square: at width 100 and radius
      // 10, x = 11 becomes 88 and then 89, whose edge distance is 10.
      if (edge_x > radius || edge_y > radius) {
        // Only the corner squares are repaired; elsewhere the pixel stays,
        // alpha included.
        x = edge_y > radius ? w : std::max(x, w - 1 - radius - 1);
        continue;
      }
      fix(x, y);
    }
  }
}

}  // namespace vexlo::recording
