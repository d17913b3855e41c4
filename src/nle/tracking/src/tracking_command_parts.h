#pragma once
// What the tracking command files share.

#include <optional>
#include <string>
#include <string_view>

#include "vexlo/commands/table.h"
#include "vexlo/media/package_approvals.h"
#include "vexlo/nle/tracking/tracking_commands.h"
#include "vexlo/update_safety/update_safety.h"

namespace vexlo::nle::tracking {

// A blocking body that failed to run reaches the page behind this text.
inline constexpr const char* kTrackingWorkerPrefix = "Caption preparation worker: ";

// The header's value when present and made only of tabs and visible ASCII.
std::optional<std::string> visible_header(const commands::RawBody* raw, std::string_view name);

void register_nle_tracking_series_commands(commands::CommandTable& table, media::MediaStates& media_states, update_safety::UpdateSafetyStates& safety_states);
void register_nle_tracking_download_commands(commands::CommandTable& table, update_safety::UpdateSafetyStates& safety_states, JobStates& job_states);
void register_nle_tracking_matte_commands(commands::CommandTable& table, media::MediaStates& media_states, update_safety::UpdateSafetyStates& safety_states);

}  // namespace vexlo::nle::tracking
