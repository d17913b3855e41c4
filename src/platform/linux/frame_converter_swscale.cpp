// BGRA to NV12 on the CPU: full-range RGB in, BT.709 limited-range YCbCr
// out, the crop scaled into its placement (by libswscale; a crop of the
// placement's size by our own conversion) and the rest of the frame black.
extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstring>

#include "bgra_to_nv12.h"
#include "vexlo/platform/recording_frames.h"

namespace vexlo::platform {
namespace {

// Converts to one fixed output size, while the input size, crop and placement may change between
// frames. `sws_` belongs to the current rectangles: null means it must be built before the next
// scaled frame.
class SwscaleConverter final : public FrameConverter {
 public:
  SwscaleConverter(std::uint32_t in_w, std::uint32_t in_h, std::uint32_t out_w, std::uint32_t out_h)
      : in_w_(in_w), in_h_(in_h), out_w_(out_w), out_h_(out_h) {}
  ~SwscaleConverter() override { sws_freeContext(sws_); }

  // `storage` is a buffer to reuse: its memory moves into the returned frame, so a caller that
  // hands old frames back saves an allocation.
  Result<Nv12Frame> convert(const BgraFrame& frame, std::vector<std::uint8_t> storage) override {
    // The stride may exceed width * 4 when rows are padded, so the buffer is measured by stride,
    // not by width.
    if (frame.width != in_w_ || frame.height != in_h_ || frame.stride < frame.width * 4 ||
        frame.pixels.size() < std::size_t{frame.stride} * frame.height)
      return make_error(kFrameSourceError, "the frame does not have the converter's input size");
    Nv12Frame out;
    out.width = out_w_;
    out.height = out_h_;
    // Every byte is written below: by the black around the placement, or
    // by the conversion when the placement fills the frame.
    out.data = std::move(storage);
    // One byte of Y per pixel, then one Cb Cr pair per 2x2 block: 1920x1080 takes 2,073,600 +
    // 1,036,800 = 3,110,400 bytes.
    out.data.resize(std::size_t{out_w_} * out_h_ * 3 / 2);
    if (place_.width < out_w_ || place_.height < out_h_) {
      // Black in limited range: Y 16, Cb Cr 128.
      std::memset(out.y(), 16, std::size_t{out_w_} * out_h_);
      std::memset(out.uv(), 128, std::size_t{out_w_} * out_h_ / 2);
    }
    // Compared after clamping and rounding, so these are the sizes really converted.
    if (crop_width() == place_.width && crop_height() == place_.height) {
      // Nothing to scale: the faster conversion of our own.
      bgra_to_nv12_bt709(frame.pixels.data() + std::size_t{frame.stride} * crop_top() + crop_left() * 4u, frame.stride,
                         place_.width, place_.height, out.y() + std::size_t{place_.y} * out_w_ + place_.x, out_w_,
                         out.uv() + std::size_t{place_.y / 2} * out_w_ + place_.x, out_w_);
      return out;
    }
    // Built only when scaling is needed and set_rects() has dropped the last one; a failure is
    // returned for this frame.
    if (!sws_) VX_TRY(make_context());
    const std::uint8_t* src[4] = {frame.pixels.data() + std::size_t{frame.stride} * crop_top() + crop_left() * 4u,
                                  nullptr, nullptr, nullptr};
    const int src_stride[4] = {static_cast<int>(frame.stride), 0, 0, 0};
    // Chroma has half the rows, hence y / 2, but x is not halved: two pixels share a two-byte
    // pair. A placement at (100, 50) starts at row 50, byte 100 in Y and at row 25, byte 100 in
    // the chroma plane.
    std::uint8_t* dst[4] = {out.y() + std::size_t{place_.y} * out_w_ + place_.x,
                            out.uv() + std::size_t{place_.y / 2} * out_w_ + place_.x, nullptr, nullptr};
    const int dst_stride[4] = {static_cast<int>(out_w_), static_cast<int>(out_w_), 0, 0};
    sws_scale(sws_, src, src_stride, 0, static_cast<int>(crop_height()), dst, dst_stride);
    return out;
  }

  void set_rects(const CropRect& source, const Placement& destination) override {
    crop_ = source;
    // NV12 shares chroma between two pixels in both directions.
    place_ = destination;
    place_.x &= ~1u;
    place_.y &= ~1u;
    // The width is cut to what remains right of the rounded x, then made even. With a 1920 wide
    // output, x 1001 and width 1000 become x 1000 and width 920. The floor of 2 keeps one whole
    // chroma pair.
    place_.width = std::max<std::uint32_t>(2, std::min(place_.width, out_w_ - place_.x) & ~1u);
    place_.height = std::max<std::uint32_t>(2, std::min(place_.height, out_h_ - place_.y) & ~1u);
    // A context is fixed to the sizes it was made for, so it goes with the old rectangles;
    // convert() makes the next one. Freeing null does nothing.
    sws_freeContext(sws_);
    sws_ = nullptr;
  }

  void set_input(std::uint32_t width, std::uint32_t height, const CropRect& source,
                 const Placement& destination) override {
    // At least 1, because the crop helpers clamp to in_w_ - 1 and in_h_ - 1, which would wrap for
    // an unsigned 0.
    in_w_ = std::max<std::uint32_t>(width, 1);
    in_h_ = std::max<std::uint32_t>(height, 1);
    set_rects(source, destination);
  }

  Status make_context() {
    sws_ = sws_getContext(static_cast<int>(crop_width()), static_cast<int>(crop_height()), AV_PIX_FMT_BGRA,
                          static_cast<int>(place_.width), static_cast<int>(place_.height), AV_PIX_FMT_NV12,
                          SWS_BILINEAR | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INP, nullptr, nullptr, nullptr);
    if (!sws_) return make_error(kFrameSourceError, "create video converter: unsupported sizes");
    const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
    // The 1 marks the source as full range and the first 0 the output as limited. Then come
    // brightness 0 and contrast and saturation in 16.16 fixed point, where 1 << 16 is 1.0, so the
    // picture is not adjusted.
    sws_setColorspaceDetails(sws_, bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);
    return ok_status();
  }

 private:
  std::uint32_t crop_left() const { return static_cast<std::uint32_t>(std::clamp<std::int32_t>(crop_.left, 0, in_w_ - 1)); }
  std::uint32_t crop_top() const { return static_cast<std::uint32_t>(std::clamp<std::int32_t>(crop_.top, 0, in_h_ - 1)); }
  // The right edge is clamped before the clamped left is subtracted, so only the part inside the
  // picture counts: left -10 and right 500 give 500, not 510.
  std::uint32_t crop_width() const {
    return static_cast<std::uint32_t>(std::clamp<std::int32_t>(crop_.right, crop_.left + 1, in_w_)) - crop_left();
  }
  std::uint32_t crop_height() const {
    return static_cast<std::uint32_t>(std::clamp<std::int32_t>(crop_.bottom, crop_.top + 1, in_h_)) - crop_top();
  }


  std::uint32_t in_w_, in_h_, out_w_, out_h_;
  CropRect crop_;
  Placement place_;
  SwsContext* sws_ = nullptr;
};

}  // namespace

Result<std::unique_ptr<FrameConverter>> create_frame_converter(std::uint32_t input_width, std::uint32_t input_height,
                                                               const CropRect& crop, std::uint32_t output_width,
                                                               std::uint32_t output_height) {
  // NV12 halves the chroma in both directions, so the output sides must be even and at least 2.
  if (input_width == 0 || input_height == 0 || output_width < 2 || output_height < 2 || (output_width & 1) ||
      (output_height & 1))
    return make_error(kFrameSourceError, "create video converter: invalid sizes");
  auto converter = std::make_unique<SwscaleConverter>(input_width, input_height, output_width, output_height);
  // Until set_rects() is called again, the crop fills the whole output.
  converter->set_rects(crop, Placement{0, 0, output_width, output_height});
  // Made now, though convert() could do it later, so that sizes libswscale refuses fail at
  // creation and not at the first frame.
  VX_TRY(converter->make_context());
  return std::unique_ptr<FrameConverter>(std::move(converter));
}

}  // namespace vexlo::platform
