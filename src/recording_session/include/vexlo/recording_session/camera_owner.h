#pragma once
// WebcamCapture: the one owner of the webcam data of native recordings.
// Each native recording opens a camera generation bound to the window of
// the control bar that existed when it started; the control bar streams
// the encoded camera into one spool file (the stream), and the recording's
// end records its project folder (the outcome), into which the stream is
// finally moved. Everything here sits behind the owner's one mutex.
//
// Lock order: this owner's lock before the update-safety lock.

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "vexlo/core/result.h"
#include "vexlo/core/unique_fd.h"
#include "vexlo/update_safety/update_safety.h"

namespace vexlo::recording_session {

enum class CameraRecordingState : std::uint8_t { None, Armed, Streaming, Sealed };

struct CameraStream {
  fs::UniqueFd file;  // closed once sealed
  std::filesystem::path spool_file;
  std::optional<update_safety::UpdateLease> lease;  // "native streamed webcam"
  std::uint64_t session_id = 0;
  std::uint64_t confirmed_bytes = 0;
  bool uncertain = false;
  bool committed = false;
  bool spool_removed = false;
  // The commit copies outside the owner's lock; meanwhile other calls on the
  // stream are answered at once instead of waiting for the copy.
  bool committing = false;
};

// One request of an update close (or its rollback) to one recording window.
struct CameraWindowRequest {
  std::string challenge;
  std::uint64_t window = 0;  // the native handle that must answer
  bool received = false;
};

// The close (or rollback) requests of one update preparation.
struct CameraRequestPair {
  std::uint64_t operation = 0;
  std::uint64_t generation = 0;
  std::optional<CameraWindowRequest> controls;
  std::optional<CameraWindowRequest> preview;
};

struct CameraFinalization {
  std::uint64_t owner_window = 0;
  std::uint64_t session_id = 0;
  std::uint64_t total_bytes = 0;
  std::filesystem::path project;
};

struct WebcamCapture {
  std::mutex lock;
  bool poisoned = false;  // never cleared

  std::optional<std::uint64_t> update_close;  // the operation that froze the owner
  CameraRecordingState state = CameraRecordingState::None;
  std::optional<CameraStream> stream;  // exactly in streaming and sealed
  std::filesystem::path spool_folder;
  std::optional<std::filesystem::path> outcome;
  // The recording keeps no project by design (a quick one): its camera's
  // recording, once finalised, waits in the spool for the main window.
  bool keep_in_spool = false;
  std::uint64_t generation = 0;  // current generation, also the session id
  std::uint64_t owner_window = 0;
  bool native_active = false;
  std::optional<CameraRequestPair> close_requests;
  std::optional<CameraRequestPair> rollback_requests;
  std::optional<CameraFinalization> last_finalization;
  std::uint64_t generation_counter = 0;
  std::uint64_t window_admissions = 0;
};

// Opens the camera generation of a new native recording for the control
// bar's window `owner_window` and the spool folder (absolute).
Result<std::uint64_t> begin_camera_recording(WebcamCapture& owner, std::uint64_t owner_window,
                                             const std::filesystem::path& spool_folder);
// The recording of `generation` ended: its project folder, or none.
Status set_camera_recording_outcome(WebcamCapture& owner, std::uint64_t generation,
                                    std::optional<std::filesystem::path> project);
// The recording of `generation` ended and keeps no project by design: its
// camera's finalisation seals the spool and leaves it for recovery.
Status keep_camera_recording_in_spool(WebcamCapture& owner, std::uint64_t generation);
// A stream is open or sealed and awaits finalisation (or the owner is poisoned).
bool camera_stream_pending(WebcamCapture& owner);
// The stream is pending or a native recording still runs in the owner.
bool camera_owner_busy(WebcamCapture& owner);

// A counted admission of an operation on the camera-related windows;
// refused while an update freezes the owner.
class CameraWindowAdmission {
 public:
  CameraWindowAdmission(CameraWindowAdmission&& other) noexcept : owner_(std::exchange(other.owner_, nullptr)) {}
  CameraWindowAdmission& operator=(CameraWindowAdmission&&) = delete;
  CameraWindowAdmission(const CameraWindowAdmission&) = delete;
  ~CameraWindowAdmission();

 private:
  friend Result<CameraWindowAdmission> admit_camera_window_lifecycle(WebcamCapture& owner);
  explicit CameraWindowAdmission(WebcamCapture* owner) : owner_(owner) {}
  WebcamCapture* owner_;
};
Result<CameraWindowAdmission> admit_camera_window_lifecycle(WebcamCapture& owner);

// Lifts the update freeze (taken by `hold_camera_for_update_close`) and its
// requests.
void clear_update_close(WebcamCapture& owner);
// An update close undone and every window asked to take the camera back has
// answered: the freeze and its requests go, as the next camera step finds
// them (until then each answered request still refuses a second answer).
// The owner's lock is held.
void lift_settled_update_close(WebcamCapture& owner);

// "{error}; recording cleanup {detail}" and "{error}; recording cleanup: {detail}".
std::string format_recording_cleanup_error(const std::string& error, const std::string& detail);
std::string format_recording_cleanup_failure(const std::string& error, const std::string& detail);

}  // namespace vexlo::recording_session
