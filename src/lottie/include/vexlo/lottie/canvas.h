#pragma once
// Frames of a document drawn into straight-alpha RGBA buffers of a fixed
// size. The picture is fitted by one uniform scale and placed in the free
// space by the alignment. A canvas belongs to one thread at a time.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "vexlo/lottie/document.h"

namespace vexlo::lottie {

inline constexpr std::uint32_t kMaxCanvasSide = 8192;

// Where the fitted picture lies on the canvas, in whole pixels.
struct FittedRect {
  std::uint32_t x = 0, y = 0, width = 0, height = 0;
  bool operator==(const FittedRect&) const = default;
};
FittedRect fit_lottie_picture(std::uint32_t canvas_w, std::uint32_t canvas_h, std::uint32_t picture_w,
                              std::uint32_t picture_h, float align_x, float align_y);

class LottieCanvas {
 public:
  LottieCanvas(LottieCanvas&&) noexcept;
  LottieCanvas& operator=(LottieCanvas&&) noexcept;
  ~LottieCanvas();

  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }
  float align_x() const { return align_x_; }
  float align_y() const { return align_y_; }
  // The document serial of the loaded animation, and how many times an
  // animation was loaded (reloads happen only when the serial changes).
  std::optional<std::uint64_t> attached_serial() const;
  std::uint64_t load_count() const { return load_count_; }

 private:
  friend Result<LottieCanvas> create_lottie_canvas(std::uint32_t, std::uint32_t);
  friend Status set_lottie_canvas_alignment(LottieCanvas&, float, float);
  friend Status render_lottie_frame(LottieCanvas&, const LottieDocument&, float, std::span<std::uint8_t>);
  LottieCanvas(std::uint32_t width, std::uint32_t height);

  std::uint32_t width_, height_;
  float align_x_ = 0.5f, align_y_ = 0.5f;
  // Premultiplied ARGB32 as the engine draws, one spare row past the frame
  // for the engine's clearing (see render_lottie_frame); empty until a frame
  // cannot be drawn into the caller's buffer.
  std::vector<std::uint32_t> pixels_;
  std::unique_ptr<LottieAnimation> attached_;
  std::uint64_t load_count_ = 0;
};

Result<LottieCanvas> create_lottie_canvas(std::uint32_t width, std::uint32_t height);
// Clamped to 0..1, NaN becomes 0.5.
Status set_lottie_canvas_alignment(LottieCanvas& canvas, float x, float y);
// `frame` in 0..frame_count of the document; `out` exactly width·height·4
// bytes, written only on success as R, G, B, A with straight alpha.
Status render_lottie_frame(LottieCanvas& canvas, const LottieDocument& document, float frame,
                                 std::span<std::uint8_t> out);

// Premultiplied ARGB32 words to straight RGBA bytes; `in` and `out` may be
// the same memory.
void unpremultiply_argb32(const std::uint32_t* in, std::uint8_t* out, std::size_t count);

}  // namespace vexlo::lottie
