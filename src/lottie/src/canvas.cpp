#include "vexlo/lottie/canvas.h"

#include <rlottie.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "animation_impl.h"
#include "timeline_scale.h"
#include "vexlo/lottie/engine.h"

namespace vexlo::lottie {

LottieCanvas::LottieCanvas(std::uint32_t width, std::uint32_t height)
    : width_(width), height_(height) {}
LottieCanvas::LottieCanvas(LottieCanvas&&) noexcept = default;
LottieCanvas& LottieCanvas::operator=(LottieCanvas&&) noexcept = default;
LottieCanvas::~LottieCanvas() = default;

std::optional<std::uint64_t> LottieCanvas::attached_serial() const {
  if (!attached_) return std::nullopt;
  return attached_->serial();
}

FittedRect fit_lottie_picture(std::uint32_t canvas_w, std::uint32_t canvas_h, std::uint32_t picture_w,
                              std::uint32_t picture_h, float align_x, float align_y) {
  if (picture_w == 0 || picture_h == 0) return {0, 0, std::min(picture_w, canvas_w), std::min(picture_h, canvas_h)};
  const float cw = static_cast<float>(canvas_w), ch = static_cast<float>(canvas_h);
  const float scale = std::min(cw / static_cast<float>(picture_w), ch / static_cast<float>(picture_h));
  const float fw = static_cast<float>(picture_w) * scale, fh = static_cast<float>(picture_h) * scale;
  FittedRect r;
  r.width = std::clamp<std::uint32_t>(static_cast<std::uint32_t>(std::lround(fw)), 1, canvas_w);
  r.height = std::clamp<std::uint32_t>(static_cast<std::uint32_t>(std::lround(fh)), 1, canvas_h);
  const auto offset = [](float free, float align, std::uint32_t room) {
    const long t = std::lround(free * align);
    return static_cast<std::uint32_t>(std::clamp<long>(t, 0, room));
  };
  r.x = offset(cw - fw, align_x, canvas_w - r.width);
  r.y = offset(ch - fh, align_y, canvas_h - r.height);
  return r;
}

namespace {

// Zeroes the rows of the frame above and below the fitted rectangle;
// `frame` is width × height pixels of 4 bytes, with no alignment asked.
void clear_rows_outside(std::uint8_t* frame, std::uint32_t width, std::uint32_t height, const FittedRect& fit) {
  const std::size_t row = static_cast<std::size_t>(width) * 4;
  std::memset(frame, 0, fit.y * row);
  std::memset(frame + (fit.y + fit.height) * row, 0, (height - fit.y - fit.height) * row);
}

// Zeroes every pixel of the frame outside the fitted rectangle.
void clear_outside(std::uint8_t* frame, std::uint32_t width, std::uint32_t height, const FittedRect& fit) {
  clear_rows_outside(frame, width, height, fit);
  if (fit.width == width) return;
  const std::size_t row = static_cast<std::size_t>(width) * 4;
  for (std::size_t y = fit.y; y < fit.y + fit.height; ++y) {
    std::memset(frame + y * row, 0, fit.x * 4);
    std::memset(frame + y * row + (fit.x + fit.width) * 4, 0, (width - fit.x - fit.width) * 4);
  }
}

}  // namespace

Result<LottieCanvas> create_lottie_canvas(std::uint32_t width, std::uint32_t height) {
  if (width < 1 || height < 1 || width > kMaxCanvasSide || height > kMaxCanvasSide) {
    return LottieError::invalid_render_size(width, height);
  }
  VX_TRY(ensure_lottie_engine());
  return LottieCanvas(width, height);
}

Status set_lottie_canvas_alignment(LottieCanvas& canvas, float x, float y) {
  const auto clamp = [](float v) { return std::isnan(v) ? 0.5f : std::clamp(v, 0.0f, 1.0f); };
  canvas.align_x_ = clamp(x);
  canvas.align_y_ = clamp(y);
  return {};
}

Status render_lottie_frame(LottieCanvas& canvas, const LottieDocument& document, float frame,
                                 std::span<std::uint8_t> out) {
  const std::uint64_t expected = static_cast<std::uint64_t>(canvas.width_) * canvas.height_ * 4;
  if (out.size() != expected) return LottieError::output_buffer_size(expected, out.size());
  if (!std::isfinite(frame) || frame < 0 || frame > document.frame_count) return LottieError::invalid_frame(frame);

  std::uint32_t scale = 1;
  if (canvas.attached_ && canvas.attached_->serial() == document.serial) scale = canvas.attached_->timeline_scale();
  if (!frame_is_whole(frame, scale)) scale = choose_timeline_scale(frame, scale, document.frame_count);
  if (!canvas.attached_ || canvas.attached_->serial() != document.serial ||
      canvas.attached_->timeline_scale() != scale) {
    canvas.attached_.reset();
    VX_ASSIGN_OR_RETURN(LottieAnimation animation, instantiate_lottie_animation(document, scale));
    canvas.attached_ = std::make_unique<LottieAnimation>(std::move(animation));
    ++canvas.load_count_;
  }

  const FittedRect fit = fit_lottie_picture(canvas.width_, canvas.height_, document.width, document.height,
                                            canvas.align_x_, canvas.align_y_);
  const std::size_t frame_no = static_cast<std::size_t>(std::llround(static_cast<double>(frame) * scale));
  rlottie::Animation& engine = *canvas.attached_->impl().engine;
  const std::size_t stride = canvas.width_;
  // The engine clears its surface as height × bytes-per-line bytes from the
  // surface's first pixel, so a surface that starts x pixels into a row ends
  // x pixels into the row after its last. Where that row does not exist (a
  // picture narrower than the frame, down to its last row) the surface is
  // instead the fitted rows at full width, with the picture's place in them
  // as the engine's draw region: it then draws the same picture, offset.
  if (reinterpret_cast<std::uintptr_t>(out.data()) % alignof(std::uint32_t) == 0) {
    // Drawn straight into the caller's buffer and converted in place: one
    // pass over the frame instead of a copy out of our own buffer, which
    // matters at 1080p where the conversion is memory-bound.
    // The engine's clearing covers the fitted rows' margins, all but the
    // left one of the first row; the rows above and below are ours to clear.
    auto* target = reinterpret_cast<std::uint32_t*>(out.data());
    clear_rows_outside(out.data(), canvas.width_, canvas.height_, fit);
    if (fit.x == 0 || fit.y + fit.height < canvas.height_) {
      std::memset(target + fit.y * stride, 0, fit.x * 4);
      engine.renderSync(frame_no, rlottie::Surface(target + fit.y * stride + fit.x, fit.width, fit.height, stride * 4),
                        false);
    } else {
      rlottie::Surface rows(target + fit.y * stride, canvas.width_, fit.height, stride * 4);
      rows.setDrawRegion(fit.x, 0, fit.width, fit.height);
      engine.renderSync(frame_no, rows, false);
    }
    for (std::uint32_t row = fit.y; row < fit.y + fit.height; ++row) {
      std::uint8_t* line = out.data() + (row * stride + fit.x) * 4;
      unpremultiply_argb32(reinterpret_cast<const std::uint32_t*>(line), line, fit.width);
    }
    return {};
  }
  // Our own buffer is made on first need: only a caller's buffer that does
  // not hold whole 32-bit words cannot be the engine's target. Only its fitted rectangle is read, so whatever lies around it
  // (an earlier alignment's picture, the engine's clearing) never matters,
  // and the frame around the rectangle is written clear, not converted.
  if (canvas.pixels_.empty()) canvas.pixels_.assign(stride * (canvas.height_ + 1), 0u);
  // The engine only centres inside its surface: the surface is the fitted
  // rectangle itself, an offset into the canvas with the canvas's stride.
  std::uint32_t* const picture = canvas.pixels_.data() + fit.y * stride + fit.x;
  engine.renderSync(frame_no, rlottie::Surface(picture, fit.width, fit.height, stride * 4), false);
  clear_outside(out.data(), canvas.width_, canvas.height_, fit);
  for (std::uint32_t row = 0; row < fit.height; ++row) {
    unpremultiply_argb32(picture + row * stride, out.data() + ((fit.y + row) * stride + fit.x) * 4, fit.width);
  }
  return {};
}

}  // namespace vexlo::lottie
