#pragma once
// The MP4 file fed from a thread of its own. Encoding a key frame and
// writing out its fragment can take longer than a frame period; on the
// grabbing thread that made the next grab late, so a picture was missed and
// a repeat stood in for it. Through this queue a slow write delays the
// file, never the next grab.
//
// One thread queues (the capture worker), the queue's own thread writes, in
// the order queued. Pictures are bounded: the worker asks for room before it
// converts a picture and counts one that finds none as dropped, so it never
// waits on the writer while grabbing. Sound and the padding that must
// reach the file (before a pause, at the end) always go in, the padding
// waiting for room when needed. The first error the writer meets stops the
// writing and is handed back, unchanged, by the next call that queues and by
// `finish`.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "vexlo/core/result.h"
#include "vexlo/core/thread_group.h"
#include "vexlo/platform/media_writer.h"

namespace vexlo::recording {

// Where the queue's thread writes: the picture with its stamp and length
// (100 ns), the sound with its position in audio frames.
struct FrameWriteSink {
  std::function<Status(const std::shared_ptr<const platform::Nv12Frame>&, std::int64_t time, std::int64_t duration)>
      video;
  std::function<Status(std::span<const float> samples, std::uint64_t frame_position)> audio;
};

// One picture written `count` times on consecutive stamps.
struct PictureRun {
  std::shared_ptr<const platform::Nv12Frame> picture;
  std::uint64_t count = 0;
};

// The pictures the worker found no room for. The log gets a line at the
// first of each run of them and one when the writer has room again, so a
// drop says when it happened and how long the writer stayed behind.
class DroppedPictures {
 public:
  // Whether the picture due at frame `frame` found room; the line to log
  // when a run of drops starts or ends.
  std::optional<std::string> note(bool room, std::uint64_t frame, std::size_t depth);
  std::uint64_t count() const { return count_; }

 private:
  std::uint64_t count_ = 0, run_ = 0;
};

class FrameWriteQueue {
 public:
  // Pictures that may wait: a second of them, within 192 MiB of NV12
  // pictures of `width` x `height`, and at least 2. A key frame with its
  // fragment takes far less; the rest is for an encoder that another
  // program's busy moment keeps from the processor, which then catches up
  // without a picture lost.
  static std::size_t depth_for(std::uint32_t fps, std::uint32_t width, std::uint32_t height);
  // The picture buffers worth keeping for reuse: what a writer keeping pace
  // has waiting (a quarter of the depth) and the three the worker holds
  // (the picture repeats use, the start-up one and the one being
  // converted). A longer backlog's buffers are freed once written, so a
  // busy second leaves no lasting memory behind.
  static std::size_t spares_for(std::uint32_t fps, std::uint32_t width, std::uint32_t height);

  // Frame n is stamped at frame_stamp(n, fps); at most `depth` picture
  // entries wait.
  FrameWriteQueue(FrameWriteSink sink, std::uint32_t fps, std::size_t depth);
  // Writes what is queued and joins the thread.
  ~FrameWriteQueue();
  FrameWriteQueue(const FrameWriteQueue&) = delete;
  FrameWriteQueue& operator=(const FrameWriteQueue&) = delete;

  Status start();
  std::size_t depth() const { return depth_; }

  // Whether a picture entry fits now; the writer's error once it failed.
  Result<bool> has_room();
  // Queues the runs as one entry, the first run stamped from `first_index`;
  // waits for room when there is none.
  Status put_pictures(std::uint64_t first_index, std::vector<PictureRun> runs);
  // Sound takes no picture room and never waits.
  Status put_audio(std::vector<float> samples, std::uint64_t frame_position);
  // Writes everything queued, ends the thread and joins it; the writer's
  // first error, or ok. Later calls give the same.
  Status finish();

 private:
  struct Entry {
    std::uint64_t first_index = 0;
    std::vector<PictureRun> runs;
    std::optional<std::vector<float>> samples;
    std::uint64_t frame_position = 0;
  };
  void run();
  Status write(const Entry& entry);
  Status failure_locked() const;

  FrameWriteSink sink_;
  const std::uint32_t fps_;
  const std::size_t depth_;
  std::mutex mutex_;
  std::condition_variable wake_writer_, wake_queuer_;
  std::deque<Entry> entries_;
  std::size_t picture_entries_ = 0;
  bool closing_ = false;
  std::optional<Error> error_;
  ThreadGroup thread_{"recording-writer"};
};

}  // namespace vexlo::recording
