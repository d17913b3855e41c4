#include "vexlo/core/error_text.h"
#include "vexlo/recording_session/session_start.h"
#include "vexlo/recording_session/stopped_recording.h"

#include <chrono>
#include <filesystem>

#include "vexlo/recording/recovery.h"
#include "vexlo/settings/settings_files.h"

namespace vexlo::recording_session {

namespace {

Error start_error(std::string text) { return make_error("RECORDING_START", std::move(text)); }

constexpr const char* kRecordingLeaseLabel = "native recording session";

// After the area was accepted every failure leaves a recoverable error, so
// the pages never show a countdown or a recording without a worker.
void record_start_failure(VideoRecordingState& state, SessionStartHooks& hooks, const std::string& text) {
  {
    std::lock_guard lock(state.runtime_lock);
    auto& rt = state.runtime;
    rt.error = text;
    rt.countdownRemaining.reset();
    rt.resumePending = false;
    rt.phase = RecordingPhase::RecoverableError;
  }
  hooks.hide_recording_windows();
}

Error fail_start(VideoRecordingState& state, SessionStartHooks& hooks, RecordingAdmission& admission,
                 std::string text) {
  record_start_failure(state, hooks, text);
  complete_unstarted_recording_admission(admission);
  return start_error(std::move(text));
}

struct Selection {
  bool selecting = false;
  bool presentation = false;
};

// The session takes the area and goes to its countdown (or straight to
// recording), if it is still selecting one.
Selection take_selected_area(VideoRecordingState& state, const RecordingRegion& region,
                             const settings::VideoSettings& settings) {
  const std::uint8_t countdown = settings.countdownSeconds;
  Selection taken;
  std::lock_guard lock(state.runtime_lock);
  auto& rt = state.runtime;
  taken.presentation = rt.mode == RecordingMode::Presentation;
  if (rt.phase == RecordingPhase::Selecting) {
    taken.selecting = true;
    rt.region = region;
    rt.countdownRemaining = countdown > 0 ? std::optional<std::uint8_t>(countdown) : std::nullopt;
    rt.phase = countdown > 0 ? RecordingPhase::Countdown : RecordingPhase::Recording;
    rt.microphoneAvailable = settings.captureMicrophone;
    rt.microphoneMuted = false;
  }
  return taken;
}

// A start that finds no area being selected leaves the session idle.
Error refuse_without_selection(VideoRecordingState& state, SessionStartHooks& hooks,
                               RecordingAdmission& admission) {
  {
    std::lock_guard lock(state.runtime_lock);
    auto& rt = state.runtime;
    if (rt.phase == RecordingPhase::Selecting) {
      rt.region.reset();
      rt.mode.reset();
      rt.microphoneAvailable = rt.microphoneMuted = false;
      rt.phase = RecordingPhase::Idle;
    }
  }
  hooks.hide_recording_windows();
  complete_unstarted_recording_admission(admission);
  return start_error("recording is not selecting an area");
}

recording::RecordingWorkerInputs worker_inputs(const VideoRuntime& copy, SessionStartInputs& start,
                                               const std::filesystem::path& directory,
                                               SupervisorContext& context) {
  recording::RecordingWorkerInputs inputs;
  inputs.mode = *copy.mode;
  inputs.target = *copy.region;
  inputs.settings = start.settings;
  inputs.directory = directory;
  inputs.base = recording::recording_base_name(std::chrono::system_clock::now());
  inputs.handles = context.handles;
  inputs.send = context.channel.sender();
  inputs.audio_services = std::move(start.audio_services);
  // A configured device that is gone is replaced by the default: the user
  // is told which one is recorded instead.
  inputs.audio_fallback_notice = [supervisor = context.hooks](const std::string& device_name) {
    supervisor->notify(audio_fallback_text(supervisor->language(), device_name));
  };
  return inputs;
}

// The supervisor owns the session from here; the command does not wait for
// it, the program's end does.
Result<VideoRuntime> hand_to_supervisor(VideoRecordingState& state, SessionStartHooks& hooks,
                                        SupervisorContext context) {
  {
    std::lock_guard slot(state.slot_lock);
    state.active_session = context.handles;
  }
  const VideoRuntime reply = state.snapshot();
  auto owned = std::make_shared<SupervisorContext>(std::move(context));
  Status started = state.threads.start([owned] { supervise_recording_session(std::move(*owned)); });
  if (started.ok()) return reply;
  // No supervisor: the worker is told to stop and joined here.
  owned->handles.stop->store(true);
  recording::close_recording_session(owned->handles);
  if (owned->worker.joinable()) owned->worker.join();
  {
    std::lock_guard slot(state.slot_lock);
    state.active_session.reset();
  }
  // The capture may have run: its receipts are what the tracker saw.
  const recording::EncoderTeardownTracker& tracker = *owned->handles.tracker;
  std::string text = text_of_error(started.error());
  record_start_failure(state, hooks, text);
  (void)complete_recording_admission(*owned->admission, teardown_outcome(tracker.capture_state()),
                                     teardown_outcome(tracker.audio_state()),
                                     teardown_outcome(tracker.encoder_teardown_state()));
  return start_error(std::move(text));
}

}  // namespace

Status ensure_previous_recording_finished(VideoRecordingState& state, Language language) {
  // A window step's clean-up can fail with no recording left active.
  if (auto refused = unconfirmed_cleanup_refusal(*state.supervisor, language)) return *refused;
  if (!state.supervisor->active.load() && !camera_owner_busy(state.camera)) return {};
  return start_error("The previous recording is still finishing.");
}

Result<VideoRuntime> start_native_recording_session(const std::shared_ptr<VideoRecordingState>& shared,
                                                    const RecordingRegion& region, SessionStartInputs inputs) {
  VideoRecordingState& state = *shared;
  SessionStartHooks& hooks = *inputs.hooks;
  auto admitted = admit_recording(state.supervisor);
  // A gate shut until a restart says what to do, in the person's words,
  // on this road too (an area chosen on an overlay opened before it shut).
  if (!admitted.ok() && recording_refusal_number(admitted.error()) == 1)
    return make_error(kRecordingRefused, unconfirmed_cleanup_text(inputs.supervisor->language()),
                      RecordingRefusalNumber{1});
  VX_TRY(admitted);
  RecordingAdmission& admission = *admitted;
  const Selection taken = take_selected_area(state, region, inputs.settings);
  hooks.hide_capture_overlays();
  if (!taken.selecting) return refuse_without_selection(state, hooks, admission);

  if (taken.presentation) hooks.place_camera_preview(region);
  if (Status s = hooks.show_recording_windows(region); !s.ok()) return fail_start(state, hooks, admission, text_of_error(s.error()));
  const VideoRuntime copy = state.snapshot();
  if (!copy.mode) return fail_start(state, hooks, admission, "recording mode is missing");
  if (!copy.region) return fail_start(state, hooks, admission, "recording region is missing");

  if (!inputs.safety) return fail_start(state, hooks, admission, "Recording update safety: update safety is not configured");
  auto lease = inputs.safety->begin_update_lease(update_safety::TaskKind::Recording, kRecordingLeaseLabel);
  if (!lease.ok()) return fail_start(state, hooks, admission, "Recording update safety: " + text_of_error(lease.error()));
  if (auto run = update_safety::run_under_update_lease(*lease); !run.ok()) {
    (void)update_safety::release_update_lease(std::move(*lease));
    return fail_start(state, hooks, admission, "Recording update safety: " + text_of_error(run.error()));
  }
  // Ends the lease of a start that failed after it was taken.
  const auto give_back = [&](const std::string& error, bool with_colon) {
    auto completed = update_safety::complete_update_lease(std::move(*lease), true);
    if (completed.ok()) return error;
    const std::string detail = text_of_error(completed.error());
    return with_colon ? format_recording_cleanup_failure(error, detail) : format_recording_cleanup_error(error, detail);
  };

  auto camera = hooks.begin_camera_recording(state.camera);
  if (!camera.ok()) return fail_start(state, hooks, admission, give_back(text_of_error(camera.error()), false));
  const std::uint64_t camera_generation = *camera;

  const auto worker_failed = [&](const std::string& error) {
    (void)set_camera_recording_outcome(state.camera, camera_generation, std::nullopt);
    return fail_start(state, hooks, admission, give_back(error, true));
  };
  auto directory = settings::resolve_video_directory(inputs.settings);
  if (!directory.ok()) return worker_failed(text_of_error(directory.error()));
  std::error_code ec;
  std::filesystem::create_directories(*directory, ec);
  if (ec) return worker_failed(ec.message());

  SupervisorContext context;
  context.state = shared;
  context.admission.emplace(std::move(admission));
  context.camera_generation = camera_generation;
  context.hooks = std::move(inputs.supervisor);
  auto worker = recording::start_recording_worker_thread(worker_inputs(copy, inputs, *directory, context));
  if (!worker.ok()) return worker_failed(text_of_error(worker.error()));
  context.worker = std::move(*worker);
  context.lease.emplace(std::move(*lease));
  return hand_to_supervisor(state, hooks, std::move(context));
}

}  // namespace vexlo::recording_session
