#pragma once
// Declaring a coverage boundary at start-up.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "vexlo/update_safety/update_safety.h"

namespace vexlo::update_safety {

// Checks one declaration (at least one participant, none blank, evidence not
// blank; texts stored unchanged) and registers it under its boundary.
// Failures: "UPDATE_HOOK_EVIDENCE_INVALID", "UPDATE_HOOK_EVIDENCE_FAILED".
Result<void> install_coverage_boundary(const UpdateSafety& safety, std::uint8_t boundary,
                                       const std::vector<std::string>& participants, const std::string& evidence);

}  // namespace vexlo::update_safety
