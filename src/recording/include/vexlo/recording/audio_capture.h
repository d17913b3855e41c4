#pragma once
// The recording's sound: one capture thread records every enabled source
// (system sound first, then the microphone), converts it to the recording's
// format and places it on the recording's timeline; the worker takes it out
// as one mixed track or one stream per source.
//
// The timeline is anchored by the audio epoch (the start of the current
// stretch: the recording's start or the last resume) and, while paused, by
// the pause mark, after which nothing is queued. Times are on the audio
// clock (CLOCK_MONOTONIC in 100 ns units), the clock of the video frames.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "vexlo/core/result.h"
#include "vexlo/platform/audio_endpoints.h"
#include "vexlo/recording/audio_devices.h"
#include "vexlo/recording/teardown_tracker.h"

namespace vexlo::recording {

inline constexpr const char* kAudioCaptureError = "AUDIO_CAPTURE";

struct AudioCaptureSource {
  AudioSourceKind kind = AudioSourceKind::System;
  std::string configured_id;  // empty: the default device
};

struct AudioCaptureConfig {
  bool capture_system = false;
  bool capture_microphone = false;
  std::string system_id;
  std::string microphone_id;
  std::uint32_t sample_rate = 48000;
  std::uint16_t channels = 2;
};

// Opens connections to the sound server; the capture thread makes its own.
using AudioServiceFactory = std::function<Result<std::unique_ptr<platform::AudioEndpointService>>()>;

struct SeparateAudio {
  std::optional<std::vector<float>> system;
  std::optional<std::vector<float>> microphone;
  bool system_had_data = false;
  bool microphone_had_data = false;
};

class AudioCaptureShared;

class AudioCapture {
 public:
  ~AudioCapture();  // stops and joins the capture thread
  AudioCapture(const AudioCapture&) = delete;
  AudioCapture& operator=(const AudioCapture&) = delete;

  bool has_system() const { return system_index_.has_value(); }
  bool has_microphone() const { return microphone_index_.has_value(); }
  // The devices actually recorded, in source order (a configured device that
  // has gone is replaced by the default).
  const std::vector<ResolvedAudioEndpoint>& endpoints() const { return endpoints_; }

  // Discards all captured sound and starts the timeline at now.
  Status restart_audio_epoch();
  // Marks the pause (a second pause keeps the first mark), then drains.
  Status pause_audio_capture();
  // Drains, restarts the epoch at now and clears the pause mark; sound
  // already captured stays queued, so the timeline continues without a gap.
  Status resume_audio_capture();
  // Up to `max_frames` frames of all sources summed.
  Result<std::vector<float>> read_mixed_audio(bool muted, std::uint64_t max_frames);
  Result<SeparateAudio> read_separate_audio(bool muted, std::uint64_t max_system_frames,
                                            std::uint64_t max_microphone_frames);

 private:
  friend Result<std::unique_ptr<AudioCapture>> start_audio_capture(const AudioCaptureConfig&,
                                                                   std::shared_ptr<EncoderTeardownTracker>,
                                                                   AudioServiceFactory);
  friend struct AudioCaptureAccess;  // the tests reach the shared state
  AudioCapture() = default;
  Status drain_audio_slots();
  void stop_audio_capture_thread();

  std::shared_ptr<AudioCaptureShared> shared_;
  std::shared_ptr<EncoderTeardownTracker> tracker_;
  std::thread thread_;
  std::optional<std::size_t> system_index_;
  std::optional<std::size_t> microphone_index_;
  std::uint16_t channels_ = 1;
  std::vector<std::deque<float>> pending_;
  std::vector<std::uint64_t> deficits_;
  std::vector<ResolvedAudioEndpoint> endpoints_;
};

// Starts the capture of the enabled sources and returns once every device is
// recording or one failed. Null when neither source is enabled (no thread,
// the tracker untouched).
Result<std::unique_ptr<AudioCapture>> start_audio_capture(const AudioCaptureConfig& config,
                                                          std::shared_ptr<EncoderTeardownTracker> tracker,
                                                          AudioServiceFactory services);

// The audio clock now.
Result<std::uint64_t> read_audio_epoch();

}  // namespace vexlo::recording
