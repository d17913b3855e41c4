#pragma once
// The editor preview's sound: the export's own mix of the sequence (its
// sound plan, run by FFmpeg into samples) played through the sound server
// while the preview plays, from the playhead on.
//
// The picture's clock is the page's: the playhead was at `from_us` at the
// moment `anchor` and runs on at the rate of time. The sound keeps to that
// clock: each block of it is handed to the server when the picture's time,
// less the stream's measured latency, reaches it, so it is heard as the
// picture shows it; what the picture has already passed (FFmpeg's start, a
// busy moment) is skipped.
//
// One play at a time, on an owned thread; a play stops the one before. The
// stream is on the server exactly while a play runs.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "vexlo/core/json.h"
#include "vexlo/core/result.h"
#include "vexlo/core/thread_group.h"

namespace vexlo::nle::export_run {

// How late a block may be before its late part is skipped.
inline constexpr std::uint64_t kPreviewSoundToleranceUs = 15000;

struct PreviewSoundState {
  bool playing = false;
  std::uint64_t from_us = 0;
  // Why the last play ended early or never began (logged; empty when it
  // ran to its end or was stopped).
  std::string failure;
};

class PreviewSound {
 public:
  PreviewSound() = default;
  ~PreviewSound();
  PreviewSound(const PreviewSound&) = delete;
  PreviewSound& operator=(const PreviewSound&) = delete;

  // Plans the sound from `from_us` and starts playing it; refused with the
  // plan's refusal (nothing plays then).
  Status play(const json::Value& document, std::string_view sequence_id, std::uint64_t from_us,
              std::chrono::steady_clock::time_point anchor);
  // Stops the play under way (if any) and returns once its stream is gone.
  void stop();
  PreviewSoundState state() const;

 private:
  struct Play;
  void halt();
  void run(const Play& play);
  void finish(std::string failure);

  // One play or stop at a time, from whichever thread asks.
  std::mutex calls_;
  mutable std::mutex mutex_;
  std::condition_variable ended_;
  PreviewSoundState state_;
  std::atomic<bool> stop_{false};
  int child_group_ = 0;  // the mix's process group while it runs
  ThreadGroup threads_{"nle-preview-sound"};
};

}  // namespace vexlo::nle::export_run
