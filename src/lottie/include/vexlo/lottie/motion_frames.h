#pragma once
// The drawing halves of the motion-template jobs: preview frames as PNG from
// a kept document and canvas, and the frames of a clip handed one by one to
// an encoder. Timing, workers and the encoders themselves belong to the
// motion-template side, which calls these.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "vexlo/core/result.h"
#include "vexlo/lottie/canvas.h"

namespace vexlo::lottie {

struct FrameSize {
  std::uint32_t width = 0, height = 0;
  bool operator==(const FrameSize&) const = default;
};

// A limit of at least 16 and below the template width scales the frame down
// to it, keeping the aspect ratio (nearest pixel, at least 1 high).
FrameSize lottie_preview_frame_size(std::uint32_t template_width, std::uint32_t template_height,
                                    std::optional<std::uint32_t> width_limit);

struct LottiePreviewFrame {
  std::string png;
  std::uint32_t width = 0, height = 0;
};

struct PreviewRequest {
  std::string key;  // equal keys stand for the same prepared document
  const LottieDocument* document = nullptr;
  float align_x = 0.5f, align_y = 0.5f;
  std::uint32_t template_width = 0, template_height = 0;
  std::optional<std::uint32_t> width_limit;
  float frame = 0;
};

// What one preview thread keeps between frames: the document of the last
// key and one canvas of the last size. Not shared between threads.
class LottiePreviewState {
 public:
  // Failures carry the code MOTION_CAPTURE and the reply text as message
  // ("MOTION_CAPTURE: …").
  Result<LottiePreviewFrame> render(const PreviewRequest& request);

  const std::optional<std::string>& kept_key() const { return key_; }
  std::optional<FrameSize> kept_canvas_size() const;
  std::uint64_t canvases_created() const { return canvases_created_; }

 private:
  std::optional<std::string> key_;
  std::optional<LottieDocument> document_;
  std::optional<LottieCanvas> canvas_;
  std::uint64_t canvases_created_ = 0;
};

// Receives the frames of a clip: started once the canvas exists, fed every
// frame (straight RGBA, copied by the sink), then finished; aborted (partial
// output removed) when the clip ends any other way.
class LottieFrameSink {
 public:
  virtual ~LottieFrameSink() = default;
  virtual Status start() = 0;
  virtual Status push(std::span<const std::uint8_t> rgba, const std::function<bool()>& cancelled) = 0;
  virtual Status finish(const std::function<bool()>& cancelled) = 0;
  virtual void abort() = 0;
};

struct ClipProgress {
  std::optional<std::chrono::nanoseconds> remaining;
  double rate = 0;
  std::uint32_t frames_done = 0, frames_total = 0;
  std::uint8_t phase = 0;  // 0 started, 1 drawing, 2 encoders finishing
};

struct ClipRequest {
  const LottieDocument* document = nullptr;
  float align_x = 0.5f, align_y = 0.5f;
  std::uint32_t width = 0, height = 0, frame_count = 0;
  std::function<float(std::uint32_t)> frame_for_output;  // output index -> document frame
};

// Draws every frame into the sink. Errors: MOTION_CANCELLED, MOTION_CAPTURE
// ("lottie frame {i}: …" or the canvas's text), or the sink's own.
Status draw_lottie_clip(const ClipRequest& request, LottieFrameSink& sink, const std::function<bool()>& cancelled,
                        const std::function<void(const ClipProgress&)>& progress);

}  // namespace vexlo::lottie
