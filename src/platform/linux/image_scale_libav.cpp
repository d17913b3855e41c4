// Still pictures resampled by libswscale, which the recorder already uses
// for its frames.
#include "vexlo/platform/image_scale.h"

#include "vexlo/core/error_text.h"

extern "C" {
#include <libswscale/swscale.h>
}

#include <climits>

namespace vexlo::platform {

namespace {

// Owns the context and frees it. The sizes are fixed at creation, so one object can scale many
// pictures of the same size; the caller supplies buffers of width * height * 4 bytes each.
class SwscaleRgbaScaler final : public RgbaScaler {
 public:
  SwscaleRgbaScaler(SwsContext* context, std::uint32_t source_width, std::uint32_t source_height,
                    std::uint32_t width, std::uint32_t height)
      : context_(context), source_width_(source_width), source_height_(source_height), width_(width),
        height_(height) {}
  ~SwscaleRgbaScaler() override { sws_freeContext(context_); }

  Status scale(const std::uint8_t* source, std::uint8_t* out) override {
    const std::uint8_t* src[4] = {source, nullptr, nullptr, nullptr};
    // RGBA is one packed plane, so the other three stay empty. Rows are taken to have no padding:
    // 1920 pixels give a stride of 7680 bytes.
    const int src_stride[4] = {static_cast<int>(source_width_ * 4), 0, 0, 0};
    std::uint8_t* dst[4] = {out, nullptr, nullptr, nullptr};
    const int dst_stride[4] = {static_cast<int>(width_ * 4), 0, 0, 0};
    // The whole picture goes in as one slice, so sws_scale() must return the full output height; a
    // smaller or negative number means the output is incomplete.
    if (sws_scale(context_, src, src_stride, 0, static_cast<int>(source_height_), dst, dst_stride) !=
        static_cast<int>(height_))
      return code_only(kScaleIncomplete);
    return {};
  }

 private:
  SwsContext* const context_;
  const std::uint32_t source_width_, source_height_, width_, height_;
};

}  // namespace

Result<std::unique_ptr<RgbaScaler>> RgbaScaler::create(std::uint32_t source_width, std::uint32_t source_height,
                                                       std::uint32_t width, std::uint32_t height, ScaleKernel kernel) {
  // Widths stop at INT_MAX / 4 = 536870911 because scale() passes width * 4 as an int stride, at
  // most 2147483644. Zero passes this test and is left to sws_getContext().
  if (source_width > INT_MAX / 4 || source_height > INT_MAX || width > INT_MAX / 4 || height > INT_MAX)
    return code_only(kScaleTooLarge);
  // Full-chroma flags keep Lanczos from subsampling colour on the way.
  const int flags = kernel == ScaleKernel::Lanczos
                        ? SWS_LANCZOS | SWS_FULL_CHR_H_INT | SWS_FULL_CHR_H_INP | SWS_ACCURATE_RND
                        : SWS_AREA;
  SwsContext* context =
      sws_getContext(static_cast<int>(source_width), static_cast<int>(source_height), AV_PIX_FMT_RGBA,
                     static_cast<int>(width), static_cast<int>(height), AV_PIX_FMT_RGBA, flags, nullptr, nullptr,
                     nullptr);
  if (context == nullptr) return code_only(kScaleRatio);
  return std::unique_ptr<RgbaScaler>(
      std::make_unique<SwscaleRgbaScaler>(context, source_width, source_height, width, height));
}

}  // namespace vexlo::platform
