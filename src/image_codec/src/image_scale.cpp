// Still-image resampling, in passes where one would take too large a step.
#include <algorithm>
#include <climits>

#include "vexlo/image_codec/image_codec.h"
#include "vexlo/platform/image_scale.h"

namespace vexlo::capture {

namespace {

// One side moved towards `to` by at most this factor in a single pass:
// swscale refuses a context for ratios of several thousand.
constexpr std::uint64_t kStepRatio = 1024;

std::uint32_t step_towards(std::uint32_t from, std::uint32_t to) {
  if (to > from) return static_cast<std::uint32_t>(std::min<std::uint64_t>(to, std::uint64_t{from} * kStepRatio));
  return static_cast<std::uint32_t>(std::max<std::uint64_t>(to, (from + kStepRatio - 1) / kStepRatio));
}

Result<RgbaImage> scale_once(const RgbaImage& image, std::uint32_t width, std::uint32_t height, ScaleFilter filter);

}  // namespace

Result<RgbaImage> scale_rgba(const RgbaImage& image, std::uint32_t width, std::uint32_t height, ScaleFilter filter) {
  auto direct = scale_once(image, width, height, filter);
  if (direct.ok() || direct.error().code != "SCALE_CONTEXT") return direct;
  // An extreme ratio goes in passes; every intermediate lies between the
  // source and the result on both sides, so none is larger than both.
  RgbaImage held;
  const RgbaImage* current = &image;
  while (current->width != width || current->height != height) {
    auto next =
        scale_once(*current, step_towards(current->width, width), step_towards(current->height, height), filter);
    if (!next) return next.error().code == "SCALE_CONTEXT"
                          ? make_error("IMAGE", "the image cannot be scaled to that size")
                          : next.error();
    held = std::move(next).value();
    current = &held;
  }
  return held;
}

namespace {

Result<RgbaImage> scale_once(const RgbaImage& image, std::uint32_t width, std::uint32_t height, ScaleFilter filter) {
  if (image.width == 0 || image.height == 0 || width == 0 || height == 0)
    return make_error("IMAGE", "the image has no pixels");
  if (image.width > INT_MAX / 4 || image.height > INT_MAX || width > INT_MAX / 4 || height > INT_MAX)
    return make_error("IMAGE", "the image is too large to scale");
  // Area averaging keeps thin lines of a screenshot visible when shrinking;
  // Lanczos keeps edges crisp both ways.
  const auto kernel = filter == ScaleFilter::Lanczos ? platform::ScaleKernel::Lanczos : platform::ScaleKernel::Area;
  auto scaler = platform::RgbaScaler::create(image.width, image.height, width, height, kernel);
  if (!scaler.ok()) return make_error("SCALE_CONTEXT", "the image cannot be scaled to that size");
  RgbaImage out;
  out.width = width;
  out.height = height;
  out.pixels.resize(std::size_t{width} * height * 4);
  if (!(*scaler)->scale(image.pixels.data(), out.pixels.data()).ok())
    return make_error("IMAGE", "the image could not be scaled");
  return out;
}

}  // namespace

}  // namespace vexlo::capture
