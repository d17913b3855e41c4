// Still-image resampling through libswscale, which the recorder already uses
// for its frames.
extern "C" {
#include <libswscale/swscale.h>
}

#include <climits>
#include <memory>

#include "vexlo/capture/image_codec.h"

namespace vexlo::capture {

// Input and output are tightly packed rows of four bytes per pixel, so the input must hold width x
// height x 4 bytes.
Result<RgbaImage> scale_rgba(const RgbaImage& image, std::uint32_t width, std::uint32_t height) {
  if (image.width == 0 || image.height == 0 || width == 0 || height == 0)
    return make_error("IMAGE", "the image has no pixels");
  // swscale takes sizes and strides as int. Widths are held to INT_MAX / 4 because the stride is
  // width * 4: 536870911 gives 2147483644, which still fits.
  if (image.width > INT_MAX / 4 || image.height > INT_MAX || width > INT_MAX / 4 || height > INT_MAX)
    return make_error("IMAGE", "the image is too large to scale");
  // Area averaging keeps thin lines of a screenshot visible when shrinking;
  // for enlarging swscale falls back to bilinear.
  std::unique_ptr<SwsContext, void (*)(SwsContext*)> ctx(
      sws_getContext(static_cast<int>(image.width), static_cast<int>(image.height), AV_PIX_FMT_RGBA,
                     static_cast<int>(width), static_cast<int>(height), AV_PIX_FMT_RGBA, SWS_AREA, nullptr, nullptr,
                     nullptr),
      sws_freeContext);
  if (!ctx) return make_error("IMAGE", "the image cannot be scaled to that size");
  RgbaImage out;
  out.width = width;
  out.height = height;
  // Starting from size_t keeps the product out of 32 bits: 50000 x 50000 x 4 is 10,000,000,000
  // bytes.
  out.pixels.resize(std::size_t{width} * height * 4);
  // Packed RGBA uses only the first plane; the other pointers and strides stay empty.
  const std::uint8_t* src[4] = {image.pixels.data(), nullptr, nullptr, nullptr};
  const int src_stride[4] = {static_cast<int>(image.width * 4), 0, 0, 0};
  std::uint8_t* dst[4] = {out.pixels.data(), nullptr, nullptr, nullptr};
  const int dst_stride[4] = {static_cast<int>(width * 4), 0, 0, 0};
  // sws_scale returns the number of rows written, so anything but the full height counts as
  // failure and the partial picture is dropped.
  if (sws_scale(ctx.get(), src, src_stride, 0, static_cast<int>(image.height), dst, dst_stride) != static_cast<int>(height))
    return make_error("IMAGE", "the image could not be scaled");
  return out;
}

}  // namespace vexlo::capture
