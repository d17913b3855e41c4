#include "vexlo/update_safety/capture_admission.h"

namespace vexlo::update_safety {

Result<UpdateLease> begin_native_capture_lease(const UpdateSafety& safety) {
  auto lease = safety.begin_update_lease(TaskKind::Sidecar, kNativeCaptureLeaseLabel);
  if (!lease) return error_message("CAPTURE_UPDATE_ADMISSION", "CAPTURE_UPDATE_ADMISSION", lease.error());
  UpdateLease handle = std::move(*lease);
  if (auto started = run_under_update_lease(handle); !started) {
    Error error = error_message("CAPTURE_UPDATE_START", "CAPTURE_UPDATE_START", started.error());
    { UpdateLease dropped = std::move(handle); }
    return error;
  }
  return handle;
}

Status release_capture_cleanup_lease(UpdateLease lease, bool unwinding) {
  if (unwinding) {
    { UpdateLease dropped = std::move(lease); }
    return code_only("CAPTURE_CLEANUP_UNCONFIRMED");
  }
  // A plain lease only ends its task, so the verdict has no further effect.
  if (auto done = complete_update_lease(std::move(lease), /*failed=*/true); !done)
    return error_message("CAPTURE_UPDATE_COMPLETION", "CAPTURE_UPDATE_COMPLETION", done.error());
  return {};
}

Status CaptureWork::reserve(const UpdateSafety& safety) {
  std::lock_guard<std::mutex> lock(mu_);
  if (lease_) return code_only("CAPTURE_WORK_ALREADY_ACTIVE");
  VX_ASSIGN_OR_RETURN(UpdateLease lease, begin_native_capture_lease(safety));
  lease_.emplace(std::move(lease));
  return {};
}

Status CaptureWork::finish(bool unwinding) {
  std::optional<UpdateLease> lease;
  {
    std::lock_guard<std::mutex> lock(mu_);
    lease.swap(lease_);
  }
  if (!lease) return {};
  return release_capture_cleanup_lease(std::move(*lease), unwinding);
}

bool CaptureWork::active() const {
  std::lock_guard<std::mutex> lock(mu_);
  return lease_.has_value();
}

}  // namespace vexlo::update_safety
