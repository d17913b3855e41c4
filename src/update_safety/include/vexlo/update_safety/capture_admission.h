#pragma once
// Native capture admission: screen captures, selections and the publication
// of their results run under one plain lease, and the capture work slot
// keeps two captures from running at once.

#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "vexlo/update_safety/update_safety.h"

namespace vexlo::update_safety {

inline constexpr const char* kNativeCaptureLeaseLabel = "Native capture / selection / publication";

// begin_update_lease(Sidecar, native capture label) and start it.
// "CAPTURE_UPDATE_ADMISSION: " + error when it cannot begin,
// "CAPTURE_UPDATE_START: " + error when it cannot start (the lease is then
// abandoned).
Result<UpdateLease> begin_native_capture_lease(const UpdateSafety& safety);

// Ends the capture's lease. While the thread unwinds from an exception the
// clean-up cannot be confirmed: the lease is abandoned and the text is
// "CAPTURE_CLEANUP_UNCONFIRMED"; otherwise the lease is completed and a
// failure is "CAPTURE_UPDATE_COMPLETION: " + error.
Status release_capture_cleanup_lease(UpdateLease lease, bool unwinding = std::uncaught_exceptions() > 0);

// The single capture work slot of the capture side's state. Its own plain
// lock is taken before the registry lock, never after.
class CaptureWork {
 public:
  // Called when a capture begins: "CAPTURE_WORK_ALREADY_ACTIVE" when a capture
  // already holds the slot, else the admission's own texts.
  Status reserve(const UpdateSafety& safety);
  // Empties the slot when the capture ends and releases its lease.
  Status finish(bool unwinding = std::uncaught_exceptions() > 0);
  bool active() const;

 private:
  mutable std::mutex mu_;
  std::optional<UpdateLease> lease_;
};

// Runs a presentation recording start under a native capture lease; a failed
// release replaces the start's result with its own text.
template <class T>
Result<T> with_native_capture_admission(const UpdateSafety& safety, const std::function<Result<T>()>& start) {
  VX_ASSIGN_OR_RETURN(UpdateLease lease, begin_native_capture_lease(safety));
  Result<T> result = start();
  VX_TRY(release_capture_cleanup_lease(std::move(lease)));
  return result;
}

}  // namespace vexlo::update_safety
