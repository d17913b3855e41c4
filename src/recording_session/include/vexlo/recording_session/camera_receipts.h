#pragma once
// Answers of the recording windows to an update's close of the camera:
// while an update preparation freezes the webcam owner, it addresses a
// close request (and, when the close is rolled back, a rollback request) to
// the control bar and to the camera preview; each window checks that its
// request is current and answers it once.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "vexlo/core/result.h"
#include "vexlo/recording_session/camera_owner.h"
#include "vexlo/update_safety/update_safety.h"

namespace vexlo::recording_session {

struct CameraRequestAnswer {
  bool controls = false;  // the control bar answers, else the preview
  std::uint64_t window = 0;
  std::uint64_t operation = 0;
  std::uint64_t generation = 0;
  std::string challenge;
};

// The camera frozen for an update's close, taken once the preparation of
// `operation` is saved and nothing camera-related runs; the freeze lasts
// until `clear_update_close`.
struct CameraUpdateCloseHold {
  std::uint64_t operation = 0;
  std::uint64_t generation = 0;  // the camera's generation when it was frozen
};
Result<CameraUpdateCloseHold> hold_camera_for_update_close(WebcamCapture& owner,
                                                           const update_safety::UpdateSafety& safety,
                                                           std::uint64_t operation);

// The native handles of the two recording windows whose pages are there to
// answer (none or 0: not there).
struct CameraWindowHandles {
  std::optional<std::uint64_t> controls;
  std::optional<std::uint64_t> preview;
};
using ChallengeSource = std::function<std::optional<std::string>()>;

// The close requests of the operation that froze the owner: one per window
// there to answer, each with a fresh challenge, at the camera's current
// generation; none when no control bar can answer. "Stale camera close
// request" unless the owner is frozen for `operation`.
Result<std::optional<CameraRequestPair>> issue_camera_close_requests(WebcamCapture& owner, std::uint64_t operation,
                                                                    const CameraWindowHandles& windows,
                                                                    const ChallengeSource& challenge);
// The close of `operation` undone: rollback requests of the close's
// generation to the windows still there, while the freeze stays until each
// has answered; with nothing asked before, or no control bar left, the
// freeze is lifted at once and none is issued.
Result<std::optional<CameraRequestPair>> issue_camera_rollback_requests(WebcamCapture& owner,
                                                                       std::uint64_t operation,
                                                                       const CameraWindowHandles& windows,
                                                                       const ChallengeSource& challenge);

// Stored by the update side while it prepares the close (or rolls it back).
void store_camera_close_requests(WebcamCapture& owner, CameraRequestPair requests);
void store_camera_rollback_requests(WebcamCapture& owner, CameraRequestPair requests);

Status validate_camera_close_request(WebcamCapture& owner, const update_safety::UpdateSafety& safety,
                                     const CameraRequestAnswer& answer);
Status accept_camera_close_receipt(WebcamCapture& owner, const update_safety::UpdateSafety& safety,
                                   const CameraRequestAnswer& answer);
Status validate_camera_rollback_request(WebcamCapture& owner, const CameraRequestAnswer& answer);
Status accept_camera_rollback_receipt(WebcamCapture& owner, const CameraRequestAnswer& answer);

}  // namespace vexlo::recording_session
