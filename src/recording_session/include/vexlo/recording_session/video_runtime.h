#pragma once
// The recorder's one runtime record: the phase of the engine, the area and
// files of the current or last recording, its counters and its error. Pages
// see only the published copy (`VideoRuntime`), never the record itself.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "vexlo/core/json.h"
#include "vexlo/core/thread_group.h"
#include "vexlo/media/presentation_holds.h"
#include "vexlo/recording/recording_handles.h"
#include "vexlo/recording_session/camera_owner.h"
#include "vexlo/recording_session/quick_output_hold.h"
#include "vexlo/recording_session/supervisor_gate.h"
#include "vexlo/recording/recording_worker.h"

namespace vexlo::recording_session {

using recording::RecordingMode;
using recording::RecordingRegion;

inline constexpr const char* kVideoRuntimeChanged = "video-runtime-changed";

// The order is used by range checks (selecting..finalizing is "active").
enum class RecordingPhase : std::uint8_t {
  Idle, Selecting, Countdown, Recording, Paused, Finalizing, Ready, RecoverableError
};
const char* phase_text(RecordingPhase phase);

// What a producer issued for a file it wrote: the path and the kind, and
// for a quick file its hold (identity, length and digest at saving time)
// that every later check compares the file with; for a presentation the
// record of its editor package.
struct RecordingOutputReceipt {
  enum class Kind : std::uint8_t { QuickVideo = 1, QuickAudio = 2, PresentationPackage = 3 };
  Kind kind = Kind::QuickVideo;
  std::string path;
  std::shared_ptr<const HeldQuickOutput> held;
  media::RecordingPackageRecord package;
};

// A hold on a ready quick file during an update preparation.
struct CloseGate {
  std::mutex lock;
  bool poisoned = false;  // a holder died mid-change: the gate's state is unknown
  bool held = false;
  std::uint64_t holder = 0;
};

struct VideoRuntimeState {
  std::optional<RecordingRegion> region;
  std::optional<std::string> outputPath, audioPath, systemAudioPath, microphoneAudioPath, projectPath, error;
  std::optional<json::Value> presentationPackageFreeze;
  // The presentation package reopened in the editor and not yet saved
  // there; set once an editor save adopted it; set when the camera's
  // recording was handed to the package.
  std::optional<media::ReopenedPresentation> reopenedPresentation;
  bool presentationAdopted = false;
  bool cameraHandedOver = false;
  std::shared_ptr<CloseGate> quickOutputGate = std::make_shared<CloseGate>();
  std::shared_ptr<CloseGate> quickAudioGate = std::make_shared<CloseGate>();
  std::shared_ptr<const RecordingOutputReceipt> packageReceipt, quickOutputReceipt, quickAudioReceipt;
  std::uint64_t generation = 0;
  std::uint64_t frames = 0, droppedFrames = 0, durationMs = 0, estimatedBytes = 0;
  // When `durationMs` was the recorded time, on the machine's monotonic
  // clock (ns; 0 until the recorder told it).
  std::int64_t durationAtNs = 0;
  std::optional<std::uint8_t> countdownRemaining;
  bool resumePending = false;
  bool microphoneAvailable = false;
  bool microphoneMuted = false;
  std::optional<RecordingMode> mode;
  RecordingPhase phase = RecordingPhase::Idle;
};

// The published copy, written in its fixed member order.
struct VideoRuntime {
  std::optional<RecordingMode> mode;
  RecordingPhase phase = RecordingPhase::Idle;
  std::optional<RecordingRegion> region;
  bool regionEditable = false;
  std::optional<std::string> outputPath, audioPath, systemAudioPath, microphoneAudioPath, projectPath, error;
  std::optional<std::uint8_t> countdownRemaining;
  bool resumePending = false;
  std::uint64_t frames = 0, droppedFrames = 0, durationMs = 0, estimatedBytes = 0;
  bool microphoneAvailable = false, microphoneMuted = false;
  // The monotonic instant `durationMs` held at, in ms ("durationAtMs", null
  // until told): a page counts the time on from it, so an update it hears
  // late does not put its clock back.
  std::int64_t durationAtNs = 0;
};

std::string video_runtime_json(const VideoRuntime& runtime);
json::Value video_runtime_value(const VideoRuntime& runtime);

// Caller holds the runtime lock.
VideoRuntime publish_video_runtime(const VideoRuntimeState& state);
void reset_video_runtime(VideoRuntimeState& state);
// Admits a quick or presentation recording operation: the phase becomes
// selecting and everything of the last recording is cleared. Caller holds
// the runtime lock. The error's message is the refusal text.
Status begin_quick_recording_operation(VideoRuntimeState& state, RecordingMode mode);

// The recorder's shared state, one per program.
struct VideoRecordingState {
  std::mutex region_change_lock;
  bool area_change_pending = false;  // guarded by region_change_lock

  std::mutex runtime_lock;
  VideoRuntimeState runtime;  // guarded by runtime_lock

  SupervisorGateRef supervisor = std::make_shared<RecordingSupervisorGate>();
  WebcamCapture camera;

  std::mutex slot_lock;
  std::optional<recording::RecordingHandles> active_session;  // guarded by slot_lock

  // The recorder's own threads (the supervisor of a recording, a shortcut
  // opening the selection), joined by end_video_recording.
  ThreadGroup threads{"vexlo-recording"};

  VideoRuntime snapshot() {
    std::lock_guard l(runtime_lock);
    return publish_video_runtime(runtime);
  }
  std::optional<recording::RecordingHandles> active_handles() {
    std::lock_guard l(slot_lock);
    return active_session;
  }
};

// The editor's view of the presentation package the last recording made.
std::shared_ptr<media::PresentationSection> presentation_section(std::shared_ptr<VideoRecordingState> state);

// The program's end: a running recording is stopped (its file is finished
// as on a stop) and the recorder's threads are joined; none starts later.
void end_video_recording(VideoRecordingState& state);

// Where the runtime's changes go: the pages' event and desktop notices.
// Where the runtime's changes and notices go. A record made without a
// destination says so explicitly: it drops them.
struct RuntimeSink {
  std::function<void(const VideoRuntime&)> changed = [](const VideoRuntime&) {};
  std::function<void(const std::string&)> notify = [](const std::string&) {};
};

}  // namespace vexlo::recording_session
