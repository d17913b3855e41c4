#pragma once
// The encoding half of the worker's frame loop on a thread of its own: while
// one frame is converted to NV12 and handed to x264, the next is composed.
// Two pictures take turns, and frames reach the writer one at a time in the
// order they were composed, so the file is byte for byte the one a loop
// that composes and encodes in turn writes.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>

#include "h264_file_writer.h"
#include "vexlo/core/thread_group.h"

namespace vexlo::nle::export_render {

class FrameEncodeStage {
 public:
  FrameEncodeStage(H264FileWriter& writer, std::uint32_t width, std::uint32_t height);
  // Stops the thread and joins it; frames not yet encoded are dropped.
  ~FrameEncodeStage();
  FrameEncodeStage(const FrameEncodeStage&) = delete;
  FrameEncodeStage& operator=(const FrameEncodeStage&) = delete;

  Status start();
  // The picture the next frame is composed into; no encoding reads it.
  BgraFrame& picture() { return pictures_[composing_]; }
  // Hands the composed picture to the encoder, with its sample time and
  // duration in 100 ns and the output time its progress reports. Returns
  // once the other picture is free to compose into; the encoder's first
  // failure is returned here from then on.
  Status submit(std::uint64_t frame_number, std::int64_t time100, std::int64_t duration100, std::uint64_t out_time_us);
  // Waits until every frame handed over is encoded, then stops the thread.
  // The encoder's first failure, if any.
  Status drain();

 private:
  struct Job {
    int picture;
    std::int64_t time100, duration100;
    std::uint64_t out_time_us;
  };
  void run();
  void stop();

  H264FileWriter& writer_;
  BgraFrame pictures_[2];
  int composing_ = 0;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<Job> pending_;  // handed over, not yet taken by the encoder
  int encoding_ = -1;           // the picture the encoder reads
  bool stopping_ = false;
  std::optional<Error> failure_;
  ThreadGroup thread_{"nle-export-encode"};
};

}  // namespace vexlo::nle::export_render
