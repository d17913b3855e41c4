// Still-image resampling through libswscale, which the recorder already uses
// for its frames.
extern "C" {
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <climits>
#include <memory>

#include "vexlo/image_codec/image_codec.h"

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
  // for enlarging swscale falls back to bilinear. Lanczos keeps edges crisp
  // both ways; full-chroma flags keep it from subsampling colour on the way.
  const int flags = filter == ScaleFilter::Lanczos
                        ? SWS_LANCZOS | SWS_FULL_CHR_H_INT | SWS_FULL_CHR_H_INP | SWS_ACCURATE_RND
                        : SWS_AREA;
  std::unique_ptr<SwsContext, void (*)(SwsContext*)> ctx(
      sws_getContext(static_cast<int>(image.width), static_cast<int>(image.height), AV_PIX_FMT_RGBA,
                     static_cast<int>(width), static_cast<int>(height), AV_PIX_FMT_RGBA, flags, nullptr, nullptr,
                     nullptr),
      sws_freeContext);
  if (!ctx) return make_error("SCALE_CONTEXT", "the image cannot be scaled to that size");
  RgbaImage out;
  out.width = width;
  out.height = height;
  out.pixels.resize(std::size_t{width} * height * 4);
  const std::uint8_t* src[4] = {image.pixels.data(), nullptr, nullptr, nullptr};
  const int src_stride[4] = {static_cast<int>(image.width * 4), 0, 0, 0};
  std::uint8_t* dst[4] = {out.pixels.data(), nullptr, nullptr, nullptr};
  const int dst_stride[4] = {static_cast<int>(width * 4), 0, 0, 0};
  if (sws_scale(ctx.get(), src, src_stride, 0, static_cast<int>(image.height), dst, dst_stride) != static_cast<int>(height))
    return make_error("IMAGE", "the image could not be scaled");
  return out;
}

}  // namespace

}  // namespace vexlo::capture
