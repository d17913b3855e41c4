/*
 * Registers the three groups of tracking commands in one table and gives them their shared reader
 * of request headers.
 */
#include "vexlo/nle/tracking/tracking_commands.h"

#include "tracking_command_parts.h"
#include "vexlo/jobs/job_states.h"
#include "vexlo/media/media_states.h"
#include "vexlo/update_safety/update_safety_states.h"

namespace vexlo::nle::tracking {

using vexlo::jobs::JobStates;

std::optional<std::string> visible_header(const commands::RawBody* raw, std::string_view name) {
  if (!raw) return std::nullopt;
  const std::string* value = raw->header(name);
  if (!value) return std::nullopt;
  // The cast makes bytes above 127 compare as large numbers where char is signed, so UTF-8 text is
  // refused. An empty value passes and comes back as an empty string, not as absent.
  for (char c : *value)
    if (c != '\t' && (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) > 126)) return std::nullopt;
  return *value;
}

void register_nle_tracking_commands(commands::CommandTable& table, media::MediaStates& media_states, update_safety::UpdateSafetyStates& safety_states, JobStates& job_states) {
  register_nle_tracking_series_commands(table, media_states, safety_states);
  register_nle_tracking_download_commands(table, safety_states, job_states);
  register_nle_tracking_matte_commands(table, media_states, safety_states);
}

}  // namespace vexlo::nle::tracking
