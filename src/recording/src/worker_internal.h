#pragma once
// The worker's pieces that are worth testing alone, and its hand-over to the
// finalisation.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "vexlo/platform/recording_frames.h"
#include "vexlo/recording/presentation_input.h"
#include "vexlo/recording/recording_worker.h"
#include "vexlo/recording/recording_writer.h"

namespace vexlo::recording {

// Frame n of a recording is stamped at floor(n * 10^7 / fps) (100 ns), so
// the picture keeps exact pace with the sound over any length.
std::int64_t frame_stamp(std::uint64_t n, std::uint32_t fps);

struct CadenceDecision {
  bool reject = false;        // the frame came more than half a frame early
  std::uint64_t repeats = 0;  // copies of the last picture that fill the gap first
};
// A captured frame at `presentation` (100 ns) against the next stamp.
CadenceDecision decide_cadence(std::int64_t presentation, std::uint64_t next_index, std::uint32_t fps, bool have_last);

// Even and at least 2 in both directions.
std::pair<std::uint32_t, std::uint32_t> output_size_for(std::int64_t width, std::int64_t height);

// What the converter is set to: the pictures' size, the part of them that is
// recorded and where that lands in the output.
struct ConverterSetup {
  std::uint32_t width = 0, height = 0;
  platform::CropRect crop;
  platform::Placement placement;
};

struct AreaChangeParts {
  platform::RecordingFrameSource& source;
  platform::FrameConverter& converter;
  ConverterSetup& setup;
  std::optional<platform::BgraFrame>& last_raw;
  std::shared_ptr<const platform::Nv12Frame>& last_sample;
};
// Serves the queued area requests in order (pause passes only); `change_ms`
// is the media time the change takes effect at.
void apply_pending_area_changes(const RecordingHandles& handles, AreaChangeParts parts, std::uint64_t change_ms);

struct FinalizationInputs {
  RecordingMode mode;
  const std::filesystem::path& directory;
  std::unique_ptr<OutputWriter>& mp4;
  SeparateAudioTrack& mixed;
  SeparateAudioTrack& system;
  SeparateAudioTrack& microphone;
  bool system_had_data, microphone_had_data;
  std::uint64_t frames, cadence_rejected, dropped_frames;
  std::int64_t end_time_100ns;
  std::uint32_t width, height;  // the video's picture size
  // What the input sampler collected (mode Presentation); taken over.
  std::optional<PresentationInputCapture>& presentation;
};

Result<RecordingOutcome> finalize_recording_outputs(FinalizationInputs in);

}  // namespace vexlo::recording
