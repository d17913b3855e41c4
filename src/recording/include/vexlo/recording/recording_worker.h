#pragma once
// The capture worker: one screen recording from its countdown to its
// finished files, on a thread of its own. It grabs the target at the
// recording's frame rate, converts and encodes each picture at an evenly
// spaced time, feeds the captured sound, honours pause, resume, mute and
// stop, and at the end pads, drains and finalises the files.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <variant>

#include "vexlo/core/result.h"
#include "vexlo/media/recording_package.h"
#include "vexlo/media/staged_output.h"
#include "vexlo/recording/audio_capture.h"
#include "vexlo/recording/disk_space.h"
#include "vexlo/recording/recording_handles.h"
#include "vexlo/settings/settings_document.h"

namespace vexlo::recording {

inline constexpr const char* kRecordingWorkerError = "RECORDING_WORKER";
inline constexpr const char* kPresentationProjectUnavailable = "PRESENTATION_PROJECT_UNAVAILABLE";

enum class RecordingMode : std::uint8_t { Quick = 0, Presentation = 1 };

struct RecordingOutcome {
  std::string output_path;
  std::optional<std::string> audio_path;
  std::optional<std::string> system_audio_path;
  std::optional<std::string> microphone_audio_path;
  // A presentation's editor package and the record that proves it.
  std::optional<std::string> project_path;
  media::RecordingPackageRecord package;
  // A quick recording's writer records of its final MP4 and of its separate
  // audio file (when one was saved): what the quick-output holds are taken
  // from.
  std::shared_ptr<const media::FinishedOutput> quick_output;
  std::shared_ptr<const media::FinishedOutput> quick_audio_output;
  std::uint64_t frames = 0;
  std::uint64_t duration_ms = 0;
};

// The recorded time the worker reports holds at `monotonicNs`, the instant
// on the machine's monotonic clock when it was true (0: not told), so that
// whoever shows it counts on from then and not from when the report came.
namespace worker_event {
struct Countdown { std::uint8_t remaining; };
struct ResumeCountdown { std::uint64_t generation; std::uint8_t remaining; };
struct Started { std::int64_t monotonicNs = 0; };
// The recorded time where it stood (a pause) or went on (a resume).
struct PauseChanged { bool paused; std::uint64_t durationMs = 0; std::int64_t monotonicNs = 0; };
struct Progress { std::uint64_t frames, droppedFrames, durationMs, estimatedBytes; std::int64_t monotonicNs = 0; };
struct Finalizing {};
struct Finished { Result<RecordingOutcome> result; };
}  // namespace worker_event

using RecordingWorkerEvent =
    std::variant<worker_event::Countdown, worker_event::ResumeCountdown, worker_event::Started,
                 worker_event::PauseChanged, worker_event::Progress, worker_event::Finalizing, worker_event::Finished>;

struct RecordingWorkerInputs {
  RecordingMode mode = RecordingMode::Quick;
  RecordingRegion target;
  settings::VideoSettings settings;
  std::filesystem::path directory;  // the video folder, existing
  std::string base;                 // "Vexlo_<stamp>"
  RecordingHandles handles;
  // The channel to the session's supervisor; a gone supervisor drops events,
  // and so does a worker that has none.
  std::function<void(RecordingWorkerEvent)> send = [](RecordingWorkerEvent) {};
  AudioServiceFactory audio_services;
  // Told the name of the device recorded instead of a configured one that
  // is gone (the session shows `audio_fallback_notice` for it); by default
  // nobody is told.
  std::function<void(const std::string& device_name)> audio_fallback_notice = [](const std::string&) {};
  // Bytes the user may still write beside the recording: asked before the
  // files are created and again every five seconds of video.
  std::function<Result<std::uint64_t>(const std::filesystem::path&)> free_disk_space = query_free_disk_space;
};

// Refuses settings the worker cannot run with (a frame rate outside 1..240).
Status check_recording_settings(const settings::VideoSettings& settings);

// Runs the whole recording; `output_may_exist` turns true right before the
// MP4 is created.
Result<RecordingOutcome> run_recording_worker(RecordingWorkerInputs inputs, bool& output_may_exist);

// The detail of a worker failure after which every writer let its file go
// and the partial video (`path`) stayed on disk for the recovery listing:
// the stop is confirmed, and its text carries neither prefix.
struct KeptPartialRecording {
  std::string path;
  bool operator==(const KeptPartialRecording&) const = default;
};

// The worker on its thread: its result, with the publication and clean-up
// prefixes, goes out as the one `Finished` event.
Result<std::thread> start_recording_worker_thread(RecordingWorkerInputs inputs);

// "Vexlo_" and the local time as 2026-03-07_14-05-09-042.
std::string recording_base_name(std::chrono::system_clock::time_point now);

}  // namespace vexlo::recording
