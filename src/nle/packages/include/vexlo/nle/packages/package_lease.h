#pragma once
// The update lease every package operation runs under (create, open,
// relink, consolidation, the media dialog): registered with update safety,
// which refuses it while an update preparation runs, for the operation's
// whole run.

#include <string>
#include <string_view>

#include "vexlo/core/result.h"
#include "vexlo/update_safety/update_safety.h"

namespace vexlo::nle::packages {

inline constexpr std::string_view kPackageLeaseLabel = "NLE package create / recovery open";

// "NLE_UPDATE_PACKAGE_<stage>: <reason>".
Error package_lease_error(std::string_view stage, const Error& error);

// Runs `body` inside the lease. Refusals are "NLE_UPDATE_PACKAGE_ADMISSION: "
// and "..._START: " with the reason; a failed body's error is the result; a
// lease that cannot be completed after a good body discards the reply for
// "..._COMPLETION: ". A failed body still completes its lease, marked
// failed: a started lease cannot be released, and one left behind would
// refuse every update for the rest of the run.
template <class T, class F>
Result<T> with_package_lease(const update_safety::UpdateSafety& safety, F&& body) {
  auto lease = safety.begin_update_lease(update_safety::TaskKind::Sidecar, kPackageLeaseLabel);
  if (!lease.ok()) return package_lease_error("ADMISSION", lease.error());
  if (auto started = update_safety::run_under_update_lease(*lease); !started.ok()) {
    (void)update_safety::release_update_lease(std::move(*lease));
    return package_lease_error("START", started.error());
  }
  Result<T> result = body();
  const bool failed = !result.ok();
  auto completed = update_safety::complete_update_lease(std::move(*lease), failed);
  if (!failed && !completed.ok()) return package_lease_error("COMPLETION", completed.error());
  return result;
}

}  // namespace vexlo::nle::packages
