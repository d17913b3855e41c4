/*
 * Hands pictures and audio to one writer thread, which passes them to the sink in the order they
 * were queued. The entries, the picture count, the closing flag and the error are shared under one
 * mutex; one condition wakes the writer for work, the other wakes queuers for room or for the end.
 * After start, callers queue entries and then call finish, which lets the writer empty the queue.
 * The first failed write ends the thread, and later calls return its error.
 */
#include "frame_write_queue.h"

#include <algorithm>

#include "vexlo/platform/process_info.h"
#include "worker_internal.h"

namespace vexlo::recording {

// A depth of zero would leave put_pictures waiting for room that never comes, so it is raised to
// one.
FrameWriteQueue::FrameWriteQueue(FrameWriteSink sink, std::uint32_t fps, std::size_t depth)
    : sink_(std::move(sink)), fps_(std::max<std::uint32_t>(fps, 1)), depth_(std::max<std::size_t>(depth, 1)) {}

// Allows about one second of pictures within 192 MiB, at 1.5 bytes per pixel, but never fewer than
// two. At 60 fps, 1920x1080 takes 3,110,400 bytes a picture, so 64 fit and the depth is 60; at
// 3840x2160 only 16 fit.
std::size_t FrameWriteQueue::depth_for(std::uint32_t fps, std::uint32_t width, std::uint32_t height) {
  constexpr std::uint64_t kBudget = std::uint64_t{192} << 20;
  const std::uint64_t picture = std::max<std::uint64_t>(std::uint64_t{width} * height * 3 / 2, 1);
  return static_cast<std::size_t>(std::max<std::uint64_t>(2, std::min<std::uint64_t>(fps, kBudget / picture)));
}

std::size_t FrameWriteQueue::spares_for(std::uint32_t fps, std::uint32_t width, std::uint32_t height) {
  return depth_for(fps, width, height) / 4 + 3;
}

// Returns a line only when a run of drops begins and when it ends, so a long stall does not flood
// the log. If frames 10 to 12 are dropped and 13 finds room, the lines come at 10 and 13, the
// second with a count of 3. count_ is not reset between runs.
std::optional<std::string> DroppedPictures::note(bool room, std::uint64_t frame, std::size_t depth) {
  if (!room) {
    ++count_;
    if (run_++ > 0) return std::nullopt;
    return "[video] writer queue full (" + std::to_string(depth) + " pictures waiting): dropping pictures from frame " +
           std::to_string(frame);
  }
  if (run_ == 0) return std::nullopt;
  std::string line = "[video] writer queue has room again at frame " + std::to_string(frame) + " after " +
                     std::to_string(run_) + " dropped pictures";
  run_ = 0;
  return line;
}

FrameWriteQueue::~FrameWriteQueue() { (void)finish(); }

Status FrameWriteQueue::start() {
  return thread_.start([this] {
    platform::set_current_thread_name("vexlo-video-enc");
    run();
  });
}

Status FrameWriteQueue::failure_locked() const { return error_ ? Status(*error_) : ok_status(); }

Result<bool> FrameWriteQueue::has_room() {
  std::lock_guard lock(mutex_);
  VX_TRY(failure_locked());
  return picture_entries_ < depth_;
}

Status FrameWriteQueue::put_pictures(std::uint64_t first_index, std::vector<PictureRun> runs) {
  std::unique_lock lock(mutex_);
  // Failure and closing must end the wait as well, since the writer may be gone and would never
  // make room.
  wake_queuer_.wait(lock, [&] { return error_ || closing_ || picture_entries_ < depth_; });
  VX_TRY(failure_locked());
  if (closing_) return make_error(kRecordingWorkerError, "recording writer already finished");
  entries_.push_back(Entry{first_index, std::move(runs), std::nullopt, 0});
  ++picture_entries_;
  wake_writer_.notify_one();
  return ok_status();
}

// Audio never waits and does not count towards the depth, so a queue full of pictures does not
// hold it up.
Status FrameWriteQueue::put_audio(std::vector<float> samples, std::uint64_t frame_position) {
  std::lock_guard lock(mutex_);
  VX_TRY(failure_locked());
  if (closing_) return make_error(kRecordingWorkerError, "recording writer already finished");
  entries_.push_back(Entry{0, {}, std::move(samples), frame_position});
  wake_writer_.notify_one();
  return ok_status();
}

Status FrameWriteQueue::finish() {
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
    wake_writer_.notify_one();
    wake_queuer_.notify_all();
  }
  // The mutex is released before this call because the writer needs it to take the entries that
  // still wait.
  thread_.close();
  std::lock_guard lock(mutex_);
  return failure_locked();
}

void FrameWriteQueue::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_writer_.wait(lock, [&] { return closing_ || !entries_.empty(); });
    if (entries_.empty()) return;  // closing, and everything is written
    Entry entry = std::move(entries_.front());
    entries_.pop_front();
    // The place is freed when the entry is taken, not when it is written, so one picture entry may
    // be with the sink on top of a full queue.
    if (!entry.samples) --picture_entries_;
    wake_queuer_.notify_all();
    // Writing without the lock lets callers go on queuing while the sink is busy.
    lock.unlock();
    Status written = write(entry);
    entry = Entry{};  // the pictures go before the lock is taken again
    lock.lock();
    if (!written.ok()) {
      // Nothing after a failed write can make a sound file: keep the error
      // for the worker and drop what waits.
      error_ = written.error();
      entries_.clear();
      picture_entries_ = 0;
      wake_queuer_.notify_all();
      return;
    }
  }
}

Status FrameWriteQueue::write(const Entry& entry) {
  if (entry.samples) return sink_.audio(*entry.samples, entry.frame_position);
  std::uint64_t index = entry.first_index;
  for (const PictureRun& run : entry.runs)
    for (std::uint64_t i = 0; i < run.count; ++i, ++index) {
      // Each repeat of a picture gets its own index and stamp. The duration is the distance to the
      // next stamp, so frames meet exactly even where stamps are rounded.
      const std::int64_t at = frame_stamp(index, fps_);
      VX_TRY(sink_.video(run.picture, at, frame_stamp(index + 1, fps_) - at));
    }
  return ok_status();
}

}  // namespace vexlo::recording
