#pragma once
// The capture worker's steps and the state they share; its main line is
// `RecordingWorker::run`, the steps live beside it by what they do: the
// start, the capture loop and the sound feed.

#include <chrono>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vexlo/core/file_at.h"
#include "vexlo/platform/recording_frames.h"
#include "vexlo/recording/presentation_input.h"
#include "vexlo/recording/recording_worker.h"
#include "vexlo/recording/recording_writer.h"
#include "frame_write_queue.h"
#include "picture_pool.h"
#include "worker_internal.h"

namespace vexlo::recording {

inline constexpr const char* kCancelledBeforeStart = "recording was cancelled before it started";

inline Error worker_error(std::string message) { return make_error(kRecordingWorkerError, std::move(message)); }
inline Error prefixed(const std::string& prefix, const Error& e) { return worker_error(prefix + e.message); }
// A line of the recorder's log: on standard error and in the diagnostics.
void log_worker_line(const std::string& line);

inline std::uint64_t saturating_u64(unsigned __int128 v) {
  return v > std::numeric_limits<std::uint64_t>::max() ? std::numeric_limits<std::uint64_t>::max()
                                                       : static_cast<std::uint64_t>(v);
}

class RecordingWorker {
 public:
  using Picture = std::shared_ptr<const platform::Nv12Frame>;

  RecordingWorker(RecordingWorkerInputs inputs, bool& output_may_exist)
      : in_(std::move(inputs)), output_may_exist_(output_may_exist), fps_(in_.settings.fps) {}

  Result<RecordingOutcome> run();

  // ---- state shared with the finalisation --------------------------------
  RecordingWorkerInputs in_;
  std::unique_ptr<AudioCapture> audio_;
  std::unique_ptr<platform::RecordingFrameSource> source_;
  std::unique_ptr<platform::FrameConverter> converter_;
  std::shared_ptr<PicturePool> pictures_;
  fs::UniqueFd dir_;
  std::unique_ptr<OutputWriter> mp4_;
  // Feeds mp4_ from its own thread; goes first.
  std::unique_ptr<FrameWriteQueue> queue_;
  SeparateAudioTrack mixed_track_, system_track_, microphone_track_;
  bool system_had_data_ = false, microphone_had_data_ = false;
  std::uint64_t frames_ = 0, cadence_rejected_ = 0;
  std::int64_t end_time_100ns_ = 0;

 private:
  bool audio_live() const { return audio_ != nullptr; }
  bool split_routing() const { return in_.mode == RecordingMode::Presentation && in_.settings.separateAudioFile; }
  bool stopped() const { return in_.handles.stop->load(); }
  bool muted() const { return in_.handles.microphone_muted->load(); }
  // The source's lost pictures and those the writer had no room for.
  std::uint64_t dropped_frames() const { return source_->dropped_frames() + queue_drops_.count(); }
  void send(RecordingWorkerEvent e) { in_.send(std::move(e)); }

  Status start_audio();

  // Waits until `until`, resetting the audio clock so only sound after the
  // wait is kept.
  Status wait_resetting_audio(std::chrono::steady_clock::time_point until, const char* cancelled);
  Status countdown();
  Status open_source();
  Result<Picture> convert(platform::BgraFrame& frame);
  Status start_conversion();
  Status start_writer();
  Status ensure_free_space(std::uint64_t required);
  Status warm_up();
  Status align_start();

  // The newest frame the source has, waiting at most `timeout_ms` for one.
  Result<std::optional<platform::BgraFrame>> next_newest(std::uint32_t timeout_ms);

  // Queues the runs on the next stamps, waiting for room when needed.
  Status write_runs(std::vector<PictureRun> runs);

  // Repeats the last picture until the stamps reach `until` (100 ns).
  Status pad_to(std::int64_t until);

  // A pause as a whole number of frame periods, so the pictures after it
  // stay on the source's ticks.
  std::chrono::nanoseconds whole_frames(std::chrono::nanoseconds pause) const;

  // The newest grabbed picture, kept for area changes and the resume; the
  // one it replaces goes back to the source to grab into.
  void keep_raw(std::optional<platform::BgraFrame> frame);

  std::chrono::nanoseconds media_time() const;
  // The recorded time in whole milliseconds and the monotonic instant it
  // held at (ns): `media` is the recorded time at some moment.
  std::pair<std::uint64_t, std::int64_t> elapsed_report(std::chrono::nanoseconds media) const;

  Status capture_loop();
  Status pause_pass();
  Status resume();
  Status capture_pass();

  std::uint64_t audio_target(std::chrono::nanoseconds time) const;

  static std::uint64_t missing(std::uint64_t target, std::uint64_t written) { return target > written ? target - written : 0; }

  Status feed_audio(std::chrono::nanoseconds time, bool final);
  Status take_frame(platform::BgraFrame frame, std::chrono::nanoseconds media);
  Status end_of_capture();

  bool& output_may_exist_;
  std::uint32_t fps_;
  std::chrono::steady_clock::time_point audio_start_, recording_start_;
  std::optional<platform::BgraFrame> first_frame_, pending_, last_raw_;
  Picture startup_sample_;
  Picture last_sample_;  // the picture repeats and padding use
  ConverterSetup converter_setup_;
  std::uint32_t out_w_ = 2, out_h_ = 2;
  std::uint64_t total_bitrate_ = 0;
  std::optional<platform::AudioEncodeConfig> audio_config_;
  std::int64_t start_reference_ = 0;
  std::chrono::nanoseconds paused_total_{0};
  std::optional<std::chrono::steady_clock::time_point> pause_start_;
  std::optional<ResumeCountdown> last_countdown_;
  std::optional<PresentationInputSampler> input_sampler_;
  std::optional<PresentationInputCapture> input_capture_;
  std::uint64_t mixed_written_ = 0, system_written_ = 0, microphone_written_ = 0;
  DroppedPictures queue_drops_;
};

// The names every one of the worker's files speaks in.
using platform::BgraFrame;
using platform::Nv12Frame;
using Picture = RecordingWorker::Picture;

}  // namespace vexlo::recording
