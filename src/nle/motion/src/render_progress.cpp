/*
 * Turns an engine's render updates into the job's phase, speed, time left and completed amount.
 * Each accepted update is stored in the job, but announcing it is throttled so that frame-by-frame
 * reports do not flood listeners. Once a cancel is requested, updates are neither stored nor
 * announced.
 */
#include "vexlo/nle/motion/render_progress.h"

#include <algorithm>

#include "vexlo/jobs/job_registry.h"

namespace vexlo::nle::motion {

using vexlo::jobs::BackgroundJob;
using vexlo::jobs::JobProgress;
using vexlo::jobs::kPhaseCancelling;
using vexlo::jobs::publish_nle_job_progress;

namespace {

constexpr std::chrono::milliseconds kThrottle{100};

const char* phase_text(MotionPhase phase) {
  switch (phase) {
    case MotionPhase::Preparing: return "preparing";
    case MotionPhase::Running: return "running";
    case MotionPhase::Validating: return "validating";
  }
  return "preparing";
}

}  // namespace

// Backdating the last publication by the throttle lets the first report through even when it comes
// at once.
MotionProgressReporter::MotionProgressReporter(const commands::App& app, std::shared_ptr<BackgroundJob> job,
                                               Clock::time_point started)
    : app_(app), job_(std::move(job)), started_(started), last_publication_(started - kThrottle) {
  total_ = job_->with_progress([](JobProgress& p) { return p.total; });
}

void MotionProgressReporter::report(const MotionProgressUpdate& update, Clock::time_point now) {
  // Set once, at the first running update; the render job logs it as firstFrameMs.
  if (update.phase == MotionPhase::Running && !preparation_time_) preparation_time_ = now - started_;
  const std::string text = phase_text(update.phase);
  bool changed = false;
  const bool written = job_->with_progress([&](JobProgress& p) {
    if (job_->cancel_requested.load() || p.phase == kPhaseCancelling) return false;
    changed = p.phase != text;
    p.phase = text;
    p.fps = update.fps;
    if (update.eta)
      p.eta_ms = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(*update.eta).count());
    else
      p.eta_ms.reset();
    switch (update.phase) {
      case MotionPhase::Preparing: p.completed = 0; break;
      case MotionPhase::Running:
        // With a total of 100, frame 30 of 120 gives 23.75. The max keeps a frame count of 0 from
        // dividing by zero.
        p.completed = total_ * 0.95 * update.done / std::max<std::uint32_t>(update.frame_count, 1);
        break;
      case MotionPhase::Validating: p.completed = total_ * 0.96; break;
    }
    return true;
  });
  if (!written) return;
  // Phase changes and the last frame go out at any time; other updates wait until 100 ms have
  // passed since the last publication.
  if (!changed && now - last_publication_ < kThrottle && update.done != update.frame_count) return;
  last_publication_ = now;
  publish_nle_job_progress(app_, *job_);
}

}  // namespace vexlo::nle::motion
