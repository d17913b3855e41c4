/*
 * Cuts the selected part out of a captured frame and enlarges low crops. crop_selection turns the
 * selection's fractions of the screen into whole pixels, copies those rows and, when the result is
 * under 96 pixels high, passes it to lanczos_enlarge. That resamples one axis at a time with
 * weights worked out once per output column and row by make_taps.
 */
#include "vexlo/capture/selection.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace vexlo::capture {
namespace {

double lanczos3(double x) {
  x = std::abs(x);
  // The formula is 0 / 0 at the centre, where its limit is 1.
  if (x < 1e-12) return 1.0;
  if (x >= 3.0) return 0.0;
  const double px = std::numbers::pi * x;
  return 3.0 * std::sin(px) * std::sin(px / 3.0) / (px * px);
}

struct Taps {
  // Can be negative or run past the last pixel near an edge; lanczos_enlarge clamps each position
  // when it reads.
  int first = 0;
  std::vector<double> weights;
};

// For every output position along one axis, the source positions and
// weights (normalised; edges clamp).
std::vector<Taps> make_taps(std::uint32_t size, std::uint32_t factor) {
  std::vector<Taps> taps(std::size_t{size} * factor);
  for (std::size_t o = 0; o < taps.size(); ++o) {
    // Maps pixel centres, not corners. At factor 2, output 0 lies at 0.5 / 2 - 0.5 = -0.25, so its
    // six taps start at source -3 and end at 2.
    const double centre = (static_cast<double>(o) + 0.5) / factor - 0.5;
    const int first = static_cast<int>(std::floor(centre)) - 2;
    Taps& t = taps[o];
    t.first = first;
    double sum = 0;
    for (int k = 0; k < 6; ++k) {
      const double w = lanczos3(centre - (first + k));
      t.weights.push_back(w);
      sum += w;
    }
    // The raw weights do not sum to exactly 1; without this, flat areas would change brightness.
    for (double& w : t.weights) w /= sum;
  }
  return taps;
}

// The filter has negative lobes, so sums near sharp edges can fall below 0 or above 255 and must
// be clamped before the cast.
std::uint8_t to_byte(double v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

}  // namespace

Status read_json(const json::Node& node, Selection& out) {
  return json::RecordReader("Selection")
      .required("screenNumber", out.screenNumber)
      .optional("ocrAdmissionNonce", out.ocrAdmissionNonce)
      .required("x", out.x)
      .required("y", out.y)
      .required("width", out.width)
      .required("height", out.height)
      .read(node);
}

RgbaImage lanczos_enlarge(const RgbaImage& image, std::uint32_t factor) {
  const std::uint32_t w = image.width, h = image.height;
  const std::uint32_t ow = w * factor, oh = h * factor;
  const auto xt = make_taps(w, factor), yt = make_taps(h, factor);
  // Horizontal pass into floating point, then vertical into bytes.
  std::vector<double> mid(std::size_t{ow} * h * 4);
  for (std::uint32_t y = 0; y < h; ++y) {
    const std::uint8_t* row = image.pixels.data() + std::size_t{y} * w * 4;
    for (std::uint32_t x = 0; x < ow; ++x) {
      double acc[4] = {0, 0, 0, 0};
      const Taps& t = xt[x];
      for (int k = 0; k < 6; ++k) {
        const int sx = std::clamp(t.first + k, 0, static_cast<int>(w) - 1);
        for (int c = 0; c < 4; ++c) acc[c] += t.weights[k] * row[sx * 4 + c];
      }
      std::memcpy(&mid[(std::size_t{y} * ow + x) * 4], acc, sizeof acc);
    }
  }
  RgbaImage out;
  out.width = ow;
  out.height = oh;
  out.pixels.resize(std::size_t{ow} * oh * 4);
  for (std::uint32_t y = 0; y < oh; ++y) {
    const Taps& t = yt[y];
    for (std::uint32_t x = 0; x < ow; ++x) {
      double acc[4] = {0, 0, 0, 0};
      for (int k = 0; k < 6; ++k) {
        const int sy = std::clamp(t.first + k, 0, static_cast<int>(h) - 1);
        for (int c = 0; c < 4; ++c) acc[c] += t.weights[k] * mid[(std::size_t(sy) * ow + x) * 4 + c];
      }
      for (int c = 0; c < 4; ++c) out.pixels[(std::size_t{y} * ow + x) * 4 + c] = to_byte(acc[c]);
    }
  }
  return out;
}

// The start is rounded and held inside the frame first, then the size is cut to what is left. On a
// 1920-wide frame, x 0.9 and width 0.5 give left 1728 and a width of 192, not 960. A zero size
// becomes one pixel, but a start at 1.0 leaves no pixels and is refused.
Result<RgbaImage> crop_selection(const SharedRgba& frame, const Selection& s) {
  const double W = frame.width, H = frame.height;
  const auto left = static_cast<std::uint32_t>(std::min(W, std::round(std::clamp(s.x, 0.0, 1.0) * W)));
  const auto top = static_cast<std::uint32_t>(std::min(H, std::round(std::clamp(s.y, 0.0, 1.0) * H)));
  const auto cw = static_cast<std::uint32_t>(
      std::min(W - left, std::max(1.0, std::round(std::min(s.width, 1.0) * W))));
  const auto ch = static_cast<std::uint32_t>(
      std::min(H - top, std::max(1.0, std::round(std::min(s.height, 1.0) * H))));
  if (cw == 0 || ch == 0) return make_error("CAPTURE_MESSAGE", "the selection lies outside the screen");
  RgbaImage crop;
  crop.width = cw;
  crop.height = ch;
  crop.pixels.resize(std::size_t{cw} * ch * 4);
  for (std::uint32_t y = 0; y < ch; ++y)
    std::memcpy(crop.pixels.data() + std::size_t{y} * cw * 4,
                frame.data.get() + (std::size_t{top + y} * frame.width + left) * 4, std::size_t{cw} * 4);
  if (ch < 96) {
    // Rounds 96 / height up, with 4 as the limit: 40 rows give 3 and become 120, while 10 rows
    // would need 10 and get 4, so they end at 40. The width grows by the same factor.
    const auto factor = std::clamp<std::uint32_t>((96 + ch - 1) / ch, 2, 4);
    return lanczos_enlarge(crop, factor);
  }
  return crop;
}

}  // namespace vexlo::capture
