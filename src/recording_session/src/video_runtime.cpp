/*
 * Keeps the state of a video recording and turns it into the record and JSON that others read.
 * Beginning an operation passes the busy, update close and generation checks before it clears the
 * last recording and enters Selecting. publish_video_runtime copies the public part of the state,
 * and video_runtime_json writes that copy as text. The presentation section gives outside code a
 * locked view of the same state and takes back two of its values.
 */
#include "vexlo/recording_session/video_runtime.h"

#include <limits>

namespace vexlo::recording_session {

namespace {
constexpr const char* kRefused = "RECORDING_REFUSED";
Error refused(std::string text) { return make_error(kRefused, std::move(text)); }

// The key is written in both cases: an absent value becomes null, while a present but empty string
// stays a string.
void write_optional(json::Writer& w, const char* name, const std::optional<std::string>& v) {
  w.key(name);
  if (v) w.string(*v);
  else w.null();
}
}  // namespace

const char* phase_text(RecordingPhase phase) {
  switch (phase) {
    case RecordingPhase::Idle: return "idle";
    case RecordingPhase::Selecting: return "selecting";
    case RecordingPhase::Countdown: return "countdown";
    case RecordingPhase::Recording: return "recording";
    case RecordingPhase::Paused: return "paused";
    case RecordingPhase::Finalizing: return "finalizing";
    case RecordingPhase::Ready: return "ready";
    case RecordingPhase::RecoverableError: return "recoverableError";
  }
  // Reached for a value outside the enumerators, for example one made by a cast.
  return "idle";
}

// Members are written in a fixed order and absent values as null, so a reader finds the same keys
// in each answer.
std::string video_runtime_json(const VideoRuntime& r) {
  json::Writer w;
  w.begin_object().key("mode");
  if (r.mode) w.string(*r.mode == RecordingMode::Quick ? "quick" : "presentation");
  else w.null();
  w.member("phase", phase_text(r.phase)).key("region");
  if (r.region) {
    w.begin_object()
        .member("screenNumber", static_cast<std::uint64_t>(r.region->screenNumber))
        .member("x", r.region->x)
        .member("y", r.region->y)
        .member("width", r.region->width)
        .member("height", r.region->height)
        .member("scaleFactor", r.region->scaleFactor)
        .end_object();
  } else {
    w.null();
  }
  w.member("regionEditable", r.regionEditable);
  write_optional(w, "outputPath", r.outputPath);
  write_optional(w, "audioPath", r.audioPath);
  write_optional(w, "systemAudioPath", r.systemAudioPath);
  write_optional(w, "microphoneAudioPath", r.microphoneAudioPath);
  write_optional(w, "projectPath", r.projectPath);
  write_optional(w, "error", r.error);
  w.key("countdownRemaining");
  if (r.countdownRemaining) w.unsigned_integer(*r.countdownRemaining);
  else w.null();
  w.member("resumePending", r.resumePending)
      .member("frames", r.frames)
      .member("droppedFrames", r.droppedFrames)
      .member("durationMs", r.durationMs)
      .member("estimatedBytes", r.estimatedBytes)
      .member("microphoneAvailable", r.microphoneAvailable)
      .member("microphoneMuted", r.microphoneMuted);
  w.key("durationAtMs");
  // Nanoseconds become fractional milliseconds, so 1500000 gives 1.5. Zero or less means no time
  // was taken and is written as null.
  if (r.durationAtNs > 0) w.f64(static_cast<double>(r.durationAtNs) / 1e6);
  else w.null();
  w.end_object();
  return w.take();
}

// Goes through the text form, so the value and the JSON can't drift apart. If the text doesn't
// parse, the result is a default json::Value.
json::Value video_runtime_value(const VideoRuntime& runtime) {
  auto parsed = json::parse_value(video_runtime_json(runtime));
  return parsed.ok() ? *parsed : json::Value();
}

// Receipts, the package freeze, the generation and the presentation flags are not copied. It takes
// no lock itself, so the caller must keep the state from changing meanwhile.
VideoRuntime publish_video_runtime(const VideoRuntimeState& s) {
  VideoRuntime r;
  r.mode = s.mode;
  r.phase = s.phase;
  r.region = s.region;
  // Derived here and not stored: the region can be edited while paused with no resume pending, and
  // when it isn't tied to a window. A paused state without a region gives false.
  r.regionEditable = s.phase == RecordingPhase::Paused && !s.resumePending && s.region && !s.region->window;
  r.outputPath = s.outputPath;
  r.audioPath = s.audioPath;
  r.systemAudioPath = s.systemAudioPath;
  r.microphoneAudioPath = s.microphoneAudioPath;
  r.projectPath = s.projectPath;
  r.error = s.error;
  r.countdownRemaining = s.countdownRemaining;
  r.resumePending = s.resumePending;
  r.frames = s.frames;
  r.droppedFrames = s.droppedFrames;
  r.durationMs = s.durationMs;
  r.estimatedBytes = s.estimatedBytes;
  r.microphoneAvailable = s.microphoneAvailable;
  r.microphoneMuted = s.microphoneMuted;
  r.durationAtNs = s.durationAtNs;
  return r;
}

namespace {
// Leaves mode, phase, generation, counters and microphoneAvailable alone; the two callers set what
// they need of these. A new field that describes one recording belongs here, or it would show up
// in the next one.
void clear_last_recording(VideoRuntimeState& s) {
  s.region.reset();
  s.outputPath.reset();
  s.audioPath.reset();
  s.systemAudioPath.reset();
  s.microphoneAudioPath.reset();
  s.projectPath.reset();
  s.packageReceipt.reset();
  s.quickOutputReceipt.reset();
  s.quickAudioReceipt.reset();
  s.presentationPackageFreeze.reset();
  s.reopenedPresentation.reset();
  s.presentationAdopted = false;
  s.cameraHandedOver = false;
  s.error.reset();
  s.countdownRemaining.reset();
  s.resumePending = false;
  s.microphoneMuted = false;
}

// Empty when the gate admits a new recording, else the refusal text.
std::string gate_refusal(CloseGate& gate, const char* which) {
  std::lock_guard l(gate.lock);
  // Tested before `held`, because a poisoned gate's other fields prove nothing.
  if (gate.poisoned) return std::string(which) + " close state unconfirmed";
  if (gate.held) return std::string(which) + " update close is held";
  return {};
}
}  // namespace

// The generation and the frame, size and duration counters survive; the counters are zeroed when
// the next operation begins.
void reset_video_runtime(VideoRuntimeState& s) {
  clear_last_recording(s);
  s.mode.reset();
  s.phase = RecordingPhase::Idle;
}

Status begin_quick_recording_operation(VideoRuntimeState& s, RecordingMode mode) {
  // Depends on the declared order of the phases: one inserted between Selecting and Finalizing
  // would count as busy too.
  if (s.phase >= RecordingPhase::Selecting && s.phase <= RecordingPhase::Finalizing)
    return refused("another recording operation is already active");
  if (auto text = gate_refusal(*s.quickOutputGate, "quick output"); !text.empty()) return refused(text);
  if (auto text = gate_refusal(*s.quickAudioGate, "quick audio"); !text.empty()) return refused(text);
  // Refuses instead of wrapping to 0, which would let numbers repeat. Every check stands before
  // the first change, so a refusal keeps the last recording's paths and receipts.
  if (s.generation == std::numeric_limits<std::uint64_t>::max()) return refused("recording generation exhausted");
  ++s.generation;
  clear_last_recording(s);
  s.mode = mode;
  s.frames = s.droppedFrames = s.durationMs = s.estimatedBytes = 0;
  s.durationAtNs = 0;
  s.phase = RecordingPhase::Selecting;
  return {};
}

}  // namespace vexlo::recording_session

namespace vexlo::recording_session {

// Raises the stop flag before closing the session, then closes the threads. Without active handles
// the threads are still closed.
void end_video_recording(VideoRecordingState& state) {
  if (auto handles = state.active_handles()) {
    handles->stop->store(true);
    recording::close_recording_session(*handles);
  }
  state.threads.close();
}

}  // namespace vexlo::recording_session

namespace vexlo::recording_session {

namespace {

class RecordingPresentationSection final : public media::PresentationSection {
 public:
  explicit RecordingPresentationSection(std::shared_ptr<VideoRecordingState> state) : state_(std::move(state)) {}

  // Runs the step on a copy while runtime_lock is held, so the step sees one consistent state but
  // must not wait for work that needs that lock.
  void with(const std::function<void(media::RecordingRuntimeState&)>& step) override {
    std::lock_guard l(state_->runtime_lock);
    VideoRuntimeState& rt = state_->runtime;
    media::RecordingRuntimeState view;
    view.mode = !rt.mode                                 ? media::RecordingRuntimeMode::None
                : *rt.mode == RecordingMode::Presentation ? media::RecordingRuntimeMode::Presentation
                                                          : media::RecordingRuntimeMode::Quick;
    view.ready = rt.phase == RecordingPhase::Ready;
    view.project_path = rt.projectPath;
    view.output_path = rt.outputPath;
    // Without a receipt the view keeps its default package.
    if (rt.packageReceipt) view.package = rt.packageReceipt->package;
    view.generation = rt.generation;
    view.reopened = rt.reopenedPresentation;
    view.adopted = rt.presentationAdopted;
    view.camera_handed_over = rt.cameraHandedOver;
    step(view);
    // Just these two values flow back. Changes a step makes to the view's other fields are lost,
    // and if it throws, nothing is written back.
    rt.reopenedPresentation = std::move(view.reopened);
    rt.presentationAdopted = view.adopted;
  }

 private:
  // Shared ownership keeps the recording state alive for as long as the section exists.
  std::shared_ptr<VideoRecordingState> state_;
};

}  // namespace

std::shared_ptr<media::PresentationSection> presentation_section(std::shared_ptr<VideoRecordingState> state) {
  return std::make_shared<RecordingPresentationSection>(std::move(state));
}

}  // namespace vexlo::recording_session
