/*
 * Passes composed pictures from the submitting thread to one encoding thread through a single
 * waiting slot. The mutex guards the slot, the index being encoded, the stop flag and the first
 * failure; one condition variable announces changes to them, so each waiter rechecks its own
 * condition.
 */
#include "frame_encode_stage.h"

#include <string>
#include <utility>

#include "vexlo/nle/export/render/export_worker.h"

namespace vexlo::nle::export_render {

FrameEncodeStage::FrameEncodeStage(H264FileWriter& writer, std::uint32_t width, std::uint32_t height)
    : writer_(writer),
      pictures_{{width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 4)},
                {width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 4)}} {}

FrameEncodeStage::~FrameEncodeStage() { stop(); }

Status FrameEncodeStage::start() { return thread_.start([this] { run(); }); }

Status FrameEncodeStage::submit(std::uint64_t frame_number, std::int64_t time100, std::int64_t duration100,
                                std::uint64_t out_time_us) {
  // Told as the frame is handed over, so the log's order of stages stays the
  // one a loop that encodes in turn writes.
  report_worker_stage("convert frame=" + std::to_string(frame_number));
  report_worker_stage("encode frame=" + std::to_string(frame_number));
  std::unique_lock lock(mutex_);
  // Only one frame waits: the loop composes at most one ahead of the encoder.
  changed_.wait(lock, [&] { return failure_ || !pending_; });
  if (failure_) return *failure_;
  pending_ = Job{composing_, time100, duration100, out_time_us};
  changed_.notify_all();
  composing_ ^= 1;
  // With frame 0 in picture 0, the turn passes to picture 1 and this returns at once. After frame
  // 1 the turn is back at picture 0, so this waits until frame 0 is written.
  changed_.wait(lock, [&] { return failure_ || (encoding_ != composing_ && !(pending_ && pending_->picture == composing_)); });
  if (failure_) return *failure_;
  return {};
}

Status FrameEncodeStage::drain() {
  {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return failure_ || (!pending_ && encoding_ < 0); });
  }
  // Stopping must follow the wait above, because the thread checks the stop flag before it takes a
  // waiting job and would drop it.
  stop();
  std::lock_guard lock(mutex_);
  if (failure_) return *failure_;
  return {};
}

void FrameEncodeStage::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.close();
}

void FrameEncodeStage::run() {
  for (;;) {
    Job job;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return stopping_ || pending_; });
      if (stopping_ || failure_) return;
      job = *pending_;
      pending_.reset();
      // Set under the same lock that empties the slot, so no waiter sees the picture as free in
      // between.
      encoding_ = job.picture;
    }
    changed_.notify_all();
    // Written without the lock, so the other picture can be composed and submitted meanwhile.
    Status written = writer_.write(pictures_[job.picture], job.time100, job.duration100);
    if (written.ok()) emit_progress(job.out_time_us);
    {
      std::lock_guard lock(mutex_);
      encoding_ = -1;
      if (!written.ok()) failure_ = written.error();
    }
    changed_.notify_all();
    if (!written.ok()) return;
  }
}

}  // namespace vexlo::nle::export_render
