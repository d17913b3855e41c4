/*
 * Draws Lottie frames for two uses: single preview images returned as PNG, and whole clips pushed
 * frame by frame into a sink. The preview state keeps its document and canvas between calls and
 * replaces each only when the key or the size changes. A clip makes its own canvas, reuses one
 * pixel buffer for all frames, and checks for cancellation between them. The sink is started once,
 * then either finished or aborted.
 */
#include "vexlo/lottie/motion_frames.h"

#include "vexlo/lottie/frame_png.h"

namespace vexlo::lottie {
namespace {

Error capture(const std::string& text) { return make_error("MOTION_CAPTURE", "MOTION_CAPTURE: " + text); }

Result<LottieCanvas> template_canvas(std::uint32_t w, std::uint32_t h, float ax, float ay) {
  VX_ASSIGN_OR_RETURN(LottieCanvas canvas, create_lottie_canvas(w, h));
  VX_TRY(set_lottie_canvas_alignment(canvas, ax, ay));
  return canvas;
}

}  // namespace

// Scales the height in proportion, rounding to nearest: 1000x333 with limit 500 gives (166500 +
// 500) / 1000 = 167. A limit that is absent, below 16 or not smaller than the template keeps the
// full size, so the divisor is never 0. The result is at least 1: 1000x10 with limit 16 would
// otherwise give 0.
FrameSize lottie_preview_frame_size(std::uint32_t template_width, std::uint32_t template_height,
                                    std::optional<std::uint32_t> width_limit) {
  if (!width_limit || *width_limit < 16 || *width_limit >= template_width) return {template_width, template_height};
  const std::uint64_t h =
      (static_cast<std::uint64_t>(*width_limit) * template_height + template_width / 2) / template_width;
  return {*width_limit, static_cast<std::uint32_t>(std::max<std::uint64_t>(h, 1))};
}

std::optional<FrameSize> LottiePreviewState::kept_canvas_size() const {
  if (!canvas_) return std::nullopt;
  return FrameSize{canvas_->width(), canvas_->height()};
}

Result<LottiePreviewFrame> LottiePreviewState::render(const PreviewRequest& request) {
  const FrameSize size =
      lottie_preview_frame_size(request.template_width, request.template_height, request.width_limit);
  // While the key stays the same, request.document is not read, so changed content needs a new key
  // to show up.
  if (key_ != request.key) {
    key_ = request.key;
    document_ = *request.document;
  }
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(size.width) * size.height * 4);
  if (!canvas_ || canvas_->width() != size.width || canvas_->height() != size.height) {
    // Releases the old canvas before creating the next, so the two never exist together; if
    // creation fails, none is kept and the next call tries again.
    canvas_.reset();
    auto canvas = template_canvas(size.width, size.height, request.align_x, request.align_y);
    if (!canvas) return capture(canvas.error().message);
    canvas_ = std::move(canvas).value();
    ++canvases_created_;
  }
  // A kept canvas may still have the alignment of an earlier request, so it is set on every
  // render.
  if (auto aligned = set_lottie_canvas_alignment(*canvas_, request.align_x, request.align_y); !aligned) {
    return capture(aligned.error().message);
  }
  if (auto drawn = render_lottie_frame(*canvas_, *document_, request.frame, pixels); !drawn) {
    return capture(drawn.error().message);
  }
  auto png = encode_rgba_png(pixels, size.width, size.height);
  if (!png) return capture(png.error().message);
  return LottiePreviewFrame{std::move(png).value(), size.width, size.height};
}

namespace {

// `started` is true exactly while the sink is open and not yet handed to finish(); the caller uses
// it to decide on an abort, even after an exception.
Status clip_frames(const ClipRequest& request, LottieFrameSink& sink, const std::function<bool()>& cancelled,
                   const std::function<void(const ClipProgress&)>& progress, bool& started) {
  const auto cancel = [] { return make_error("MOTION_CANCELLED", "cancelled"); };
  if (cancelled()) return cancel();
  auto canvas = template_canvas(request.width, request.height, request.align_x, request.align_y);
  if (!canvas) return make_error("MOTION_CAPTURE", canvas.error().message);
  VX_TRY(sink.start());
  // Set only after start() has succeeded, so a sink that failed to start is not aborted.
  started = true;
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(request.width) * request.height * 4);
  const auto start = std::chrono::steady_clock::now();
  for (std::uint32_t i = 0; i < request.frame_count; ++i) {
    if (cancelled()) return cancel();
    if (auto drawn = render_lottie_frame(*canvas, *request.document, request.frame_for_output(i), pixels); !drawn) {
      return make_error("MOTION_CAPTURE", "lottie frame " + std::to_string(i) + ": " + drawn.error().message);
    }
    // The next frame overwrites `pixels`, so the sink must be done with the buffer, or have copied
    // it, when push() returns.
    VX_TRY(sink.push(pixels, cancelled));
    const std::uint32_t done = i + 1;
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ClipProgress report{std::nullopt, elapsed > 0 ? done / elapsed : 0, done, request.frame_count, 1};
    // The rate is the average since the first frame. After 30 of 120 frames in 2 s it is 15,
    // leaving 90 / 15 = 6 s; with no measurable time it is 0, and no estimate is given.
    if (report.rate > 0) {
      report.remaining = std::chrono::duration_cast<std::chrono::nanoseconds>(
          std::chrono::duration<double>((request.frame_count - done) / report.rate));
    }
    progress(report);
  }
  // The last check comes while `started` is still true, so cancelling here leads to an abort
  // instead of a finished clip.
  if (cancelled()) return cancel();
  progress(ClipProgress{std::nullopt, 0, request.frame_count, request.frame_count, 2});
  started = false;  // finishing settles the sink either way
  return sink.finish(cancelled);
}

}  // namespace

Status draw_lottie_clip(const ClipRequest& request, LottieFrameSink& sink, const std::function<bool()>& cancelled,
                        const std::function<void(const ClipProgress&)>& progress) {
  progress(ClipProgress{std::nullopt, 0, 0, request.frame_count, 0});
  bool started = false;
  Status outcome;
  try {
    outcome = clip_frames(request, sink, cancelled, progress, started);
  } catch (...) {
    // Nothing may escape a worker's job; the clip fails as a whole.
    outcome = make_error("MOTION_CAPTURE", "Lottie clip render panicked");
  }
  // One place covers draw errors, failed pushes, cancellation and exceptions; the outcome already
  // recorded is returned unchanged.
  if (started) sink.abort();
  return outcome;
}

}  // namespace vexlo::lottie
