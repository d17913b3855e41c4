#pragma once
// The files a recording writes: the MP4 with its picture (and its sound
// unless the sound goes to files of its own), and the audio-only M4A files.
// Each writer holds its partial file and one use of the recording's
// teardown tracker, handed back clean once its encoder is freed and its file
// closed, whether or not the file could be ended: a write that failed (a
// full disk) is the recording's failure, told on its own, and leaves nothing
// behind that a later recording could meet.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "vexlo/core/result.h"
#include "vexlo/platform/media_writer.h"
#include "vexlo/recording/audio_capture.h"
#include "vexlo/recording/partial_output.h"
#include "vexlo/recording/teardown_tracker.h"

namespace vexlo::recording {

struct EncoderParameters {
  std::uint32_t bitrate = 0;
  std::optional<std::uint32_t> quality;
  std::optional<std::uint32_t> qualityVsSpeed;
  bool lowLatency = true;
};

// Bitrate = width × height × fps × factor / 1000 (economy 50, standard 80,
// maximum 500, otherwise 120), within 2 to 160 Mbit/s; "maximum" H.264 asks
// for constant quality instead.
EncoderParameters recording_encoder_parameters(const std::string& quality, const std::string& codec, std::uint32_t fps,
                                               std::uint32_t width, std::uint32_t height);

class OutputWriter {
 public:
  static Result<std::unique_ptr<OutputWriter>> create(int dir, const std::string& partial_name,
                                                      const std::string& final_name,
                                                      const std::optional<platform::VideoEncodeConfig>& video,
                                                      const std::optional<platform::AudioEncodeConfig>& audio,
                                                      std::shared_ptr<EncoderTeardownTracker> tracker);
  ~OutputWriter();

  bool has_audio() const { return audio_channels_ != 0; }
  Status write_video_frame(std::shared_ptr<const platform::Nv12Frame> frame, std::int64_t time, std::int64_t duration);
  // Sound inside this file; nothing when it has no sound track.
  Status write_recording_audio(std::span<const float> samples, std::uint64_t frame_position);
  // Ends the file; hands its partial output on for the renames.
  Result<PartialOutput> finalize();

 private:
  OutputWriter() = default;
  std::unique_ptr<platform::MediaFileWriter> writer_;
  std::optional<PartialOutput> output_;
  std::shared_ptr<EncoderTeardownTracker> tracker_;
  std::uint16_t audio_channels_ = 0;
  bool finalized_ = false;
};

// One audio-only file, started by its first chunk with sound.
struct SeparateAudioTrack {
  std::unique_ptr<OutputWriter> writer;
  std::string partial_name, final_name;
};

// True when the chunk was written; an empty chunk starts nothing.
Result<bool> write_separate_audio_chunk(SeparateAudioTrack& track, int dir,
                                        const std::optional<platform::AudioEncodeConfig>& config,
                                        const std::shared_ptr<EncoderTeardownTracker>& tracker,
                                        std::span<const float> samples, std::uint64_t frame_position);

// The sound still due at the stop: reads until `wanted` frames came or 30
// reads in a row (5 ms apart) brought nothing, cut to `wanted`.
Result<std::vector<float>> drain_mixed_audio(AudioCapture& capture, bool muted, std::uint64_t wanted,
                                             std::uint16_t channels);
Result<SeparateAudio> drain_separate_audio(AudioCapture& capture, bool muted, std::uint64_t wanted_system,
                                           std::uint64_t wanted_microphone, std::uint16_t channels);

}  // namespace vexlo::recording
