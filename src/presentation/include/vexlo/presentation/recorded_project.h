#pragma once
// The presentation project of a recording that has just been finalised: its
// final files, size and duration with the telemetry the input sampler
// collected, the automatic zooms computed per capture window, and edit
// settings that start from the recording's own motion and zoom choices. It
// is written beside the video under the video's name, so that the project
// commands find it as the latest project of the video folder.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "vexlo/core/result.h"
#include "vexlo/presentation/project.h"
#include "vexlo/presentation/recording_handoff.h"

namespace vexlo::presentation {

inline constexpr const char* kRecordedProjectError = "PRESENTATION_PROJECT_SAVE";

struct RecordedPresentation {
  PresentationRecordingTelemetry telemetry;
  std::string videoPath;  // the final MP4
  std::optional<std::string> audioPath, systemAudioPath, microphoneAudioPath;
  std::uint64_t durationMs = 0;
};

// "<dir>/Vexlo_x.mp4" -> "<dir>/Vexlo_x.vexlo.json".
std::filesystem::path recorded_project_path(const std::filesystem::path& video);

// The document, nothing written. The edits keep the whole recording, and the
// recording's motion preset when it is one the editor accepts.
PresentationProject recorded_presentation_project(const RecordedPresentation& recording,
                                                  const AutoZoomGenerator& generate = build_auto_zoom_segments);

struct SavedRecordedProject {
  std::filesystem::path path;
  std::string receipt;  // identity ":" sha-256 of the written file
};

// Writes the project durably beside the video. A project already at that
// name is another recording's and is never replaced.
Result<SavedRecordedProject> save_recorded_presentation_project(const RecordedPresentation& recording);

}  // namespace vexlo::presentation
