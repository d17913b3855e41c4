/*
 * Shrinks a motion preview PNG to a requested width and keeps its proportions. The bytes are
 * decoded to premultiplied floats, averaged along rows and then down columns, turned back to
 * straight 8-bit RGBA and encoded again. Premultiplying lets transparent pixels drop out of the
 * averages, so their hidden colour does not bleed into edges. When there is nothing to shrink, the
 * input goes back without being decoded.
 */
#include "vexlo/nle/motion/preview_scale.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "vexlo/lottie/frame_png.h"

namespace vexlo::nle::motion {
namespace {

constexpr std::uint64_t kDecodeMemoryLimit = 512ull << 20;

Error capture_error(const std::string& text) { return make_error("MOTION_CAPTURE", "MOTION_CAPTURE: " + text); }

struct Rgba {
  std::uint32_t width = 0, height = 0;
  std::vector<float> pixels;  // premultiplied, 4 floats a pixel
};

Result<Rgba> decode(const std::string& png) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) return capture_error(image.message);
  image.format = PNG_FORMAT_RGBA;
  // Widened before multiplying, since 65536 x 65536 would wrap to 0 in 32 bits and pass the limit.
  const std::uint64_t bytes = static_cast<std::uint64_t>(image.width) * image.height * 4;
  if (bytes > kDecodeMemoryLimit) {
    // Only the header has been read here. Leaving without png_image_finish_read means libpng's
    // read state has to be freed by hand.
    png_image_free(&image);
    return capture_error("image is larger than the decoder's memory limit");
  }
  std::vector<std::uint8_t> raw(bytes);
  if (!png_image_finish_read(&image, nullptr, raw.data(), 0, nullptr)) return capture_error(image.message);
  Rgba out{image.width, image.height, std::vector<float>(raw.size())};
  for (std::size_t i = 0; i < raw.size(); i += 4) {
    const float a = raw[i + 3] / 255.0f;
    for (int c = 0; c < 3; ++c) out.pixels[i + c] = raw[i + c] / 255.0f * a;
    out.pixels[i + 3] = a;
  }
  return out;
}

// Weights of a triangle filter widened by the scale, so every source pixel
// contributes when shrinking.
struct Tap {
  std::uint32_t first = 0;
  std::vector<float> weights;
};

std::vector<Tap> taps(std::uint32_t from, std::uint32_t to) {
  const double scale = static_cast<double>(from) / to;
  const double support = std::max(1.0, scale);
  std::vector<Tap> out(to);
  for (std::uint32_t x = 0; x < to; ++x) {
    const double center = (x + 0.5) * scale - 0.5;
    // The + 1 here and the - 1 below leave out pixels exactly `support` away, whose weight would
    // be 0.
    const auto lo = static_cast<std::int64_t>(std::floor(center - support)) + 1;
    const auto hi = static_cast<std::int64_t>(std::ceil(center + support)) - 1;
    Tap tap;
    tap.first = static_cast<std::uint32_t>(std::clamp<std::int64_t>(lo, 0, from - 1));
    double sum = 0;
    for (std::int64_t i = tap.first; i <= std::min<std::int64_t>(hi, from - 1); ++i) {
      const double w = std::max(0.0, 1.0 - std::abs(i - center) / support);
      tap.weights.push_back(static_cast<float>(w));
      sum += w;
    }
    // Weights must add up to 1 or brightness would shift; with nothing to divide by, one pixel is
    // taken whole.
    if (sum <= 0) tap.weights.assign(1, 1.0f);
    else
      for (float& w : tap.weights) w = static_cast<float>(w / sum);
    out[x] = std::move(tap);
  }
  return out;
}

// The intermediate image has the new width and the old height. Both buffers start at zero because
// the taps add into them.
Rgba resize(const Rgba& in, std::uint32_t width, std::uint32_t height) {
  const std::vector<Tap> across = taps(in.width, width), down = taps(in.height, height);
  Rgba wide{width, in.height, std::vector<float>(static_cast<std::size_t>(width) * in.height * 4)};
  for (std::uint32_t y = 0; y < in.height; ++y)
    for (std::uint32_t x = 0; x < width; ++x)
      for (std::size_t k = 0; k < across[x].weights.size(); ++k) {
        const float* s = &in.pixels[(static_cast<std::size_t>(y) * in.width + across[x].first + k) * 4];
        float* d = &wide.pixels[(static_cast<std::size_t>(y) * width + x) * 4];
        for (int c = 0; c < 4; ++c) d[c] += s[c] * across[x].weights[k];
      }
  Rgba out{width, height, std::vector<float>(static_cast<std::size_t>(width) * height * 4)};
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::size_t k = 0; k < down[y].weights.size(); ++k)
      for (std::uint32_t x = 0; x < width; ++x) {
        const float* s = &wide.pixels[(static_cast<std::size_t>(down[y].first + k) * width + x) * 4];
        float* d = &out.pixels[(static_cast<std::size_t>(y) * width + x) * 4];
        for (int c = 0; c < 4; ++c) d[c] += s[c] * down[y].weights[k];
      }
  return out;
}

std::vector<std::uint8_t> straight_bytes(const Rgba& image) {
  std::vector<std::uint8_t> out(image.pixels.size());
  for (std::size_t i = 0; i < out.size(); i += 4) {
    const float a = std::clamp(image.pixels[i + 3], 0.0f, 1.0f);
    for (int c = 0; c < 3; ++c) {
      // Undoes the premultiplying: 0.25 at alpha 0.5 is 0.5, stored as 128. A fully transparent
      // pixel has no colour to recover and becomes black.
      const float straight = a > 0 ? image.pixels[i + c] / a : 0.0f;
      out[i + c] = static_cast<std::uint8_t>(std::lround(std::clamp(straight, 0.0f, 1.0f) * 255));
    }
    out[i + 3] = static_cast<std::uint8_t>(std::lround(a * 255));
  }
  return out;
}

}  // namespace

Result<MotionPreviewPicture> shrink_motion_preview(std::string png, std::uint32_t width, std::uint32_t height,
                                                   std::optional<std::uint32_t> max_width) {
  // A limit of 15 or less is ignored like a missing one. Past this line width is above 16, so
  // dividing by it is defined.
  if (!max_width || *max_width <= 15 || *max_width >= width) return MotionPreviewPicture{std::move(png), width, height};
  const std::uint32_t new_width = *max_width;
  // Rounds to the nearest row: 1920 x 1080 at 500 wide gives 540960 / 1920 = 281. A 1000 x 3 strip
  // at 100 wide would come to 0 and is kept at 1.
  const auto new_height = static_cast<std::uint32_t>(std::max<std::uint64_t>(
      1, (static_cast<std::uint64_t>(height) * new_width + width / 2) / width));
  VX_ASSIGN_OR_RETURN(auto decoded, decode(png));
  const std::vector<std::uint8_t> bytes = straight_bytes(resize(decoded, new_width, new_height));
  auto encoded = lottie::encode_rgba_png(bytes, new_width, new_height);
  if (!encoded.ok()) return capture_error(encoded.error().message);
  return MotionPreviewPicture{std::move(*encoded), new_width, new_height};
}

}  // namespace vexlo::nle::motion
