#pragma once
// The editor preview's sound: the export's own mix of the sequence (its
// sound plan, run by FFmpeg into samples) played through the sound server
// while the preview plays, from the playhead on.
//
// The sound sets the clock: a press of play starts it at once from the
// playhead, nothing of it skipped, and answers the moment its first sample
// is heard; the picture runs from that moment. So that a press needs no
// FFmpeg start, the sound for where the paused playhead stands is prepared
// ahead (the mix running and its first blocks waiting) and a
// play of the same sound from the same place only starts it. Once started,
// each block is handed to the server when its moment, less the stream's
// measured latency, comes; what a busy moment has passed is skipped.
//
// So that a press waits on no server either, a prepared sound holds its
// stream on the server held (silent), its first queue handed to it; a play
// only lets it go. A prepared sound that is dropped (another preparation,
// a stop, the end of this object) takes its stream with it.
//
// One play at a time, on an owned thread; a play or a preparation of
// another sound stops the one before. The stream is on the server exactly
// while a sound is prepared or plays.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "vexlo/core/json.h"
#include "vexlo/core/result.h"
#include "vexlo/core/thread_group.h"

namespace vexlo::nle::export_run {

// How late a block may be before its late part is skipped.
inline constexpr std::uint64_t kPreviewSoundToleranceUs = 15000;

struct PreviewSoundState {
  // Prepared: the mix runs, waiting for a play. Playing: heard.
  bool prepared = false;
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

  // Plans the sound from `from_us` and starts its mix, to be played by a
  // later `play` of the same sound from the same place; refused with the
  // plan's refusal. The same sound already prepared is kept as it is.
  Status prepare(const json::Value& document, std::string_view sequence_id, std::uint64_t from_us);
  // Plays the sound from `from_us` (the prepared one when it is the same)
  // and returns the moment its first sample is heard; refused with the
  // plan's refusal (nothing plays then) or why the sound could not start.
  Result<std::chrono::steady_clock::time_point> play(const json::Value& document, std::string_view sequence_id,
                                                     std::uint64_t from_us);
  // Stops the play under way (if any) and returns once its stream is gone.
  void stop();
  PreviewSoundState state() const;

 private:
  struct Play;
  Status launch(const json::Value& document, std::string_view sequence_id, std::uint64_t from_us);
  void halt();
  void run(const Play& play);
  bool wait_for_go();
  Status begin_and_feed(int fd, std::uint64_t from_us);
  void finish(std::string failure);

  // One play or stop at a time, from whichever thread asks.
  std::mutex calls_;
  mutable std::mutex mutex_;
  std::condition_variable ended_;
  std::condition_variable wake_;  // a play's go, a stop, the first sample's moment
  PreviewSoundState state_;
  bool running_ = false;  // the play's thread works
  bool go_ = false;
  std::string prepared_key_;  // the prepared mix's plan and start, while it waits
  bool was_prepared_ = false;  // the last play found its mix prepared
  std::optional<std::chrono::steady_clock::time_point> heard_at_;
  std::atomic<bool> stop_{false};
  int child_group_ = 0;  // the mix's process group while it runs
  ThreadGroup threads_{"nle-preview-sound"};
};

}  // namespace vexlo::nle::export_run
