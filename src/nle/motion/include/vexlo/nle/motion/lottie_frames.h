#pragma once
// Lottie preview frames drawn on the worker "vexlo-lottie-frames", which
// keeps the last document and canvas between frames, and the clips of
// render jobs drawn on "vexlo-lottie-clips", one after another.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "vexlo/core/result.h"
#include "vexlo/lottie/motion_frames.h"
#include "vexlo/nle/motion/lottie_plan.h"
#include "vexlo/nle/motion/motion_worker.h"

namespace vexlo::nle::motion {

inline constexpr std::chrono::seconds kLottieFrameWait{120};

// The process's two Lottie workers, started on first use.
MotionWorker& lottie_frame_worker();
MotionWorker& lottie_clip_worker();

struct LottieFrameReply;

// A frame job handed to a worker: it can be told to give up while it
// waits its turn, and its single reply awaited.
class LottieFrameTicket {
 public:
  explicit LottieFrameTicket(std::shared_ptr<LottieFrameReply> reply) : reply_(std::move(reply)) {}
  // A job that has not started draws nothing and replies
  // "MOTION_CANCELLED: cancelled"; one already drawing finishes.
  void cancel();
  // The reply, waited for up to `limit`; past it the job is cancelled and
  // the wait fails "MOTION_TIMEOUT: the frame was not rendered in time". A
  // worker that drops the job unanswered: "MOTION_CAPTURE: Lottie frame
  // worker stopped".
  Result<lottie::LottiePreviewFrame> wait(std::chrono::milliseconds limit);

 private:
  std::shared_ptr<LottieFrameReply> reply_;
};

// Queues one frame of the plan on `worker`: output frame `index`, scaled
// down to `width_limit` when that is at least 16 and below the width.
Result<LottieFrameTicket> submit_lottie_frame_job(MotionWorker& worker, std::shared_ptr<const LottieRenderPlan> plan,
                                                  std::uint32_t index, std::optional<std::uint32_t> width_limit);

// Submits to the frame worker and waits up to `limit` for the frame.
Result<lottie::LottiePreviewFrame> request_lottie_motion_frame(std::shared_ptr<const LottieRenderPlan> plan,
                                                               std::uint32_t index,
                                                               std::optional<std::uint32_t> width_limit,
                                                               std::chrono::milliseconds limit = kLottieFrameWait);

// Runs `draw` on the clip worker and waits for it to end: its status, or
// "MOTION_CAPTURE: Lottie clip render panicked" when it throws, or the
// worker's refusal, or "MOTION_CAPTURE: Lottie clip worker stopped" when
// the worker closes with the clip still waiting.
Status run_lottie_clip_task(const std::function<Status()>& draw);
Status run_lottie_clip_task(MotionWorker& worker, const std::function<Status()>& draw);

}  // namespace vexlo::nle::motion
