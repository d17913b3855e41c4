#include "vexlo/updater/guardian_process.h"

#include "vexlo/platform/web_processes.h"

namespace vexlo::updater {

std::optional<platform::ProcessHandle> open_process_identity(const ProcessIdentity& identity) {
  if (identity.pid == 0 || identity.created == 0) return std::nullopt;
  auto handle = platform::ProcessHandle::open(static_cast<int>(identity.pid));
  if (!handle.ok() || !*handle) return std::nullopt;
  auto started = platform::process_start_ticks(static_cast<int>(identity.pid));
  if (!started.ok() || *started != identity.created) return std::nullopt;
  // Still running after the start time was read: the id was not reused in
  // between, so the handle and the start time name the same process.
  auto exited = (*handle)->has_exited();
  if (!exited.ok() || *exited) return std::nullopt;
  return std::move(**handle);
}

std::optional<ProcessIdentity> capture_process_identity(std::uint32_t pid) {
  if (pid == 0) return std::nullopt;
  auto started = platform::process_start_ticks(static_cast<int>(pid));
  if (!started.ok() || *started == 0) return std::nullopt;
  ProcessIdentity identity{pid, *started};
  if (!open_process_identity(identity)) return std::nullopt;
  return identity;
}

}  // namespace vexlo::updater
