#pragma once
// Processes of the hand-off: one process instance named by its id and start
// time, held by a handle that stays its own when the process ends. Programs
// outside the starter's process groups start through
// platform::spawn_in_own_session.

#include <optional>

#include "vexlo/platform/process.h"
#include "vexlo/updater/guardian_records.h"

namespace vexlo::updater {

// A hold on the living process whose start time is `identity.created`.
std::optional<platform::ProcessHandle> open_process_identity(const ProcessIdentity& identity);
// The identity of a living process.
std::optional<ProcessIdentity> capture_process_identity(std::uint32_t pid);

}  // namespace vexlo::updater
