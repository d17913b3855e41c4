#include "vexlo/nle/motion/lottie_frames.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "vexlo/nle/motion/lottie_template.h"

namespace vexlo::nle::motion {

constexpr const char* kFrameWorkerName = "vexlo-lottie-frames";

// What the waiting side and the job share: the cancel flag and the one
// reply. The job's hold on it sends "stopped" when the job goes unanswered.
struct LottieFrameReply {
  std::mutex mu;
  std::condition_variable done;
  std::optional<Result<lottie::LottiePreviewFrame>> result;
  std::atomic<bool> cancel{false};

  void send(Result<lottie::LottiePreviewFrame> r) {
    std::lock_guard lock(mu);
    if (!result) result = std::move(r);  // once; a late one is dropped
    done.notify_all();
  }
};

namespace {

Error motion_text(const char* code, const std::string& message) {
  return make_error(code, std::string(code) + ": " + message);
}

// Held by the job: dropped without a reply (the worker went away with the
// job still queued), it tells the waiting side so.
struct ReplySender {
  explicit ReplySender(std::shared_ptr<LottieFrameReply> r) : reply(std::move(r)) {}
  ReplySender(const ReplySender&) = delete;
  ReplySender& operator=(const ReplySender&) = delete;
  ~ReplySender() { reply->send(motion_text("MOTION_CAPTURE", "Lottie frame worker stopped")); }
  std::shared_ptr<LottieFrameReply> reply;
};

Result<lottie::LottiePreviewFrame> draw_frame(const LottieRenderPlan& plan, std::uint32_t index,
                                              std::optional<std::uint32_t> width_limit) {
  // Only this worker's thread draws previews, so what it keeps (the last
  // document and canvas) needs no lock.
  thread_local lottie::LottiePreviewState state;
  const lottie::PreviewRequest preview{plan.render_hash, &plan.document, plan.anchor_x, plan.anchor_y,
                                       plan.width,       plan.height,    width_limit,   lottie_frame_for_output_frame(plan.timing, index)};
  return state.render(preview);
}

}  // namespace

MotionWorker& lottie_frame_worker() {
  static MotionWorker worker(kFrameWorkerName);
  return worker;
}

MotionWorker& lottie_clip_worker() {
  static MotionWorker worker("vexlo-lottie-clips");
  return worker;
}

void LottieFrameTicket::cancel() { reply_->cancel = true; }

Result<lottie::LottiePreviewFrame> LottieFrameTicket::wait(std::chrono::milliseconds limit) {
  std::unique_lock lock(reply_->mu);
  if (!reply_->done.wait_for(lock, limit, [&] { return reply_->result.has_value(); })) {
    reply_->cancel = true;
    return motion_text("MOTION_TIMEOUT", "the frame was not rendered in time");
  }
  return std::move(*reply_->result);
}

Result<LottieFrameTicket> submit_lottie_frame_job(MotionWorker& worker, std::shared_ptr<const LottieRenderPlan> plan,
                                                  std::uint32_t index, std::optional<std::uint32_t> width_limit) {
  auto reply = std::make_shared<LottieFrameReply>();
  auto sender = std::make_shared<ReplySender>(reply);
  VX_TRY(worker.run([sender, plan = std::move(plan), index, width_limit, name = worker.name()] {
    LottieFrameReply& r = *sender->reply;
    if (r.cancel) return r.send(motion_text("MOTION_CANCELLED", "cancelled"));
    try {
      r.send(draw_frame(*plan, index, width_limit));
    } catch (...) {
      r.send(motion_text("MOTION_CAPTURE", name + " task panicked"));
    }
  }));
  return LottieFrameTicket(std::move(reply));
}

Result<lottie::LottiePreviewFrame> request_lottie_motion_frame(std::shared_ptr<const LottieRenderPlan> plan,
                                                               std::uint32_t index,
                                                               std::optional<std::uint32_t> width_limit,
                                                               std::chrono::milliseconds limit) {
  VX_ASSIGN_OR_RETURN(auto ticket, submit_lottie_frame_job(lottie_frame_worker(), std::move(plan), index, width_limit));
  return ticket.wait(limit);
}

Status run_lottie_clip_task(const std::function<Status()>& draw) { return run_lottie_clip_task(lottie_clip_worker(), draw); }

Status run_lottie_clip_task(MotionWorker& worker, const std::function<Status()>& draw) {
  struct Done {
    std::mutex mu;
    std::condition_variable cv;
    std::optional<Status> status;
  };
  auto done = std::make_shared<Done>();
  auto finish = [done](Status s) {
    std::lock_guard lock(done->mu);
    if (!done->status) done->status = std::move(s);
    done->cv.notify_all();
  };
  // Dropped unrun (the worker closed with it queued), the job still ends,
  // as a clip whose worker went away without an answer.
  auto unrun = std::shared_ptr<void>(nullptr, [finish](void*) {
    finish(motion_text("MOTION_CAPTURE", "Lottie clip worker stopped"));
  });
  Status queued = worker.run([&draw, finish, unrun] {
    try {
      finish(draw());
    } catch (...) {
      finish(motion_text("MOTION_CAPTURE", "Lottie clip render panicked"));
    }
  });
  if (!queued.ok()) return queued;
  unrun.reset();
  std::unique_lock lock(done->mu);
  done->cv.wait(lock, [&] { return done->status.has_value(); });
  return std::move(*done->status);
}

}  // namespace vexlo::nle::motion
