#include "recording_update_holds.h"

#include <string>

#include "vexlo/recording_session/camera_owner.h"
#include "vexlo/recording_session/camera_receipts.h"
#include "vexlo/recording_session/finished_recording.h"
#include "vexlo/recording_session/supervisor_gate.h"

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
    if (auto frozen = held->hold.hold(state->supervisor, safety, operation); !frozen.ok()) return frozen.error();
    return std::unique_ptr<us::InstallHold>(std::move(held));
  };
}

namespace {

// The recording camera frozen for the operation: no spool, recording or
// camera window may start until the freeze is lifted.
class CameraHold final : public us::InstallHold {
 public:
  explicit CameraHold(std::shared_ptr<recording_session::VideoRecordingState> state) : state_(std::move(state)) {}
  ~CameraHold() override { recording_session::clear_update_close(state_->camera); }

 private:
  std::shared_ptr<recording_session::VideoRecordingState> state_;
};

}  // namespace

us::InstallStep camera_step(std::shared_ptr<recording_session::VideoRecordingState> state, us::UpdateSafety safety,
                            std::uint64_t operation) {
  return [state = std::move(state), safety = std::move(safety), operation]() -> HoldResult {
    if (auto frozen = recording_session::hold_camera_for_update_close(state->camera, safety, operation); !frozen.ok())
      return frozen.error();
    return std::unique_ptr<us::InstallHold>(new CameraHold(state));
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
    if (auto frozen = held->hold.hold(*state, check, operation); !frozen.ok()) return frozen.error();
    if (!held->hold.holding()) return std::unique_ptr<us::InstallHold>();
    return std::unique_ptr<us::InstallHold>(std::move(held));
  };
}

}  // namespace vexlo::app
