#include "recording_update_holds.h"

#include <string>

#include "vexlo/core/json.h"
#include "vexlo/recording_session/camera_owner.h"
#include "vexlo/recording_session/camera_windows.h"
#include "vexlo/recording_session/camera_receipts.h"
#include "vexlo/recording_session/finished_recording.h"
#include "vexlo/recording_session/supervisor_gate.h"
#include "vexlo/update_safety/preparation_texts.h"
#include "vexlo/app/program_states.h"

namespace vexlo::app {
namespace {

namespace us = update_safety;
using HoldResult = Result<std::unique_ptr<us::InstallHold>>;

// The recorder frozen for the operation: no recording or window step of one
// may start, and the last recording's teardown stays proved until the end.
class RecordingWorkerHold final : public us::InstallHold {
 public:
  explicit RecordingWorkerHold(us::UpdateSafety safety) : safety_(std::move(safety)) {}
  Status check_before_install() override {
    if (auto checked = hold.check(safety_); !checked.ok())
      return make_error(checked.error().code, checked.error().message);
    return {};
  }
  recording_session::RecordingWorkerUpdateHold hold;

 private:
  us::UpdateSafety safety_;
};

}  // namespace

us::InstallStep recording_worker_step(std::shared_ptr<recording_session::VideoRecordingState> state,
                                      us::UpdateSafety safety, std::uint64_t operation) {
  return [state = std::move(state), safety = std::move(safety), operation]() -> HoldResult {
    auto held = std::make_unique<RecordingWorkerHold>(safety);
    VX_TRY(held->hold.hold(state->supervisor, safety, operation));
    return std::unique_ptr<us::InstallHold>(std::move(held));
  };
}

namespace {

namespace rs = recording_session;

constexpr const char* kCloseEvent = "updater-recording-camera-close";
constexpr const char* kPreviewCloseEvent = "updater-recording-camera-preview-close";
constexpr const char* kRollbackEvent = "updater-recording-camera-rollback";
constexpr const char* kPreviewRollbackEvent = "updater-recording-camera-preview-rollback";

// The recording windows whose pages listen for the event, by native handle.
rs::CameraWindowHandles answering_windows(commands::App& app, ProgramStates& program_states, const char* controls_event, const char* preview_event) {
  rs::CameraWindowHandles handles;
  auto windows = program_states.camera_windows;
  if (!windows) return handles;
  const auto handle = [&](const char* label, const char* event) -> std::optional<std::uint64_t> {
    if (!app.page_listens(label, event)) return std::nullopt;
    auto found = windows->native_handle(label);
    return found.ok() ? *found : std::nullopt;
  };
  handles.controls = handle(rs::kCameraControlsWindow, controls_event);
  handles.preview = handle(rs::kCameraPreviewWindow, preview_event);
  return handles;
}

void send_requests(commands::App& app, const rs::CameraRequestPair& pair, const char* controls_event,
                   const char* preview_event) {
  const auto send = [&](const char* label, const char* event, const std::optional<rs::CameraWindowRequest>& r) {
    if (r)
      app.emit_to(label, event,
                  json::Value{{"operation", pair.operation}, {"generation", pair.generation}, {"challenge", r->challenge}});
  };
  send(rs::kCameraControlsWindow, controls_event, pair.controls);
  send(rs::kCameraPreviewWindow, preview_event, pair.preview);
}

// The recording camera frozen for the operation: no spool, recording or
// camera window may start until the freeze is lifted. The recording
// windows are asked to let the camera go; when the update does not go on,
// they are asked to take it back, and the freeze lasts until they have.
class CameraHold final : public us::InstallHold {
 public:
  CameraHold(commands::App& app, ProgramStates& program_states, std::shared_ptr<rs::VideoRecordingState> state,
             us::UpdateSafety safety,
             std::uint64_t operation)
      : app_(app),
        program_states_(program_states),
        state_(std::move(state)),
        safety_(std::move(safety)),
        operation_(operation) {}
  ~CameraHold() override {
    // Past the point of no return the hold lasts until the process ends,
    // when the windows and the program's states are already going: nothing
    // is taken back then.
    const auto phase = safety_.snapshot_update_phase();
    if (!phase || phase->is(us::UpdatePhase::Name::Installing, operation_)) {
      rs::clear_update_close(state_->camera);
      return;
    }
    auto rollback = rs::issue_camera_rollback_requests(state_->camera, operation_,
                                                       answering_windows(app_, program_states_, kRollbackEvent, kPreviewRollbackEvent),
                                                       us::random_challenge);
    if (!rollback.ok()) {
      rs::clear_update_close(state_->camera);
      return;
    }
    if (*rollback) send_requests(app_, **rollback, kRollbackEvent, kPreviewRollbackEvent);
  }
  Status ask_windows() {
    VX_ASSIGN_OR_RETURN(auto close,
                        rs::issue_camera_close_requests(state_->camera, operation_,
                                                        answering_windows(app_, program_states_, kCloseEvent, kPreviewCloseEvent),
                                                        us::random_challenge));
    if (close) send_requests(app_, *close, kCloseEvent, kPreviewCloseEvent);
    return {};
  }

 private:
  commands::App& app_;
  ProgramStates& program_states_;
  std::shared_ptr<rs::VideoRecordingState> state_;
  us::UpdateSafety safety_;
  std::uint64_t operation_;
};

}  // namespace

us::InstallStep camera_step(commands::App& app, ProgramStates& program_states,
                            std::shared_ptr<recording_session::VideoRecordingState> state, us::UpdateSafety safety,
                            std::uint64_t operation) {
  return [&app, &program_states, state = std::move(state), safety = std::move(safety), operation]() -> HoldResult {
    VX_TRY(recording_session::hold_camera_for_update_close(state->camera, safety, operation));
    auto held = std::make_unique<CameraHold>(app, program_states, state, safety, operation);
    VX_TRY(held->ask_windows());
    return std::unique_ptr<us::InstallHold>(std::move(held));
  };
}

namespace {

// The ready quick recording's files held for the operation: no new
// recording can clear them until the hold goes.
class QuickMediaHold final : public us::InstallHold {
 public:
  ~QuickMediaHold() override { hold.drop(); }
  recording_session::QuickMediaUpdateHold hold;
};

}  // namespace

us::InstallStep quick_media_step(std::shared_ptr<recording_session::VideoRecordingState> state,
                                 const us::UpdateSafety& safety, std::uint64_t operation) {
  return [state = std::move(state), check = recording_session::update_operation_check(safety),
          operation]() -> HoldResult {
    auto held = std::make_unique<QuickMediaHold>();
    VX_TRY(held->hold.hold(*state, check, operation));
    if (!held->hold.holding()) return std::unique_ptr<us::InstallHold>();
    return std::unique_ptr<us::InstallHold>(std::move(held));
  };
}

}  // namespace vexlo::app
