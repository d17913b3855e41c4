#pragma once
// The lease of teleprompter voice-model operations (installs and removals in
// the voice-model store).

#include <string>
#include <string_view>

#include "vexlo/update_safety/update_safety.h"

namespace vexlo::update_safety {

// A started Sidecar lease. "Voice model update safety: " + error when it
// cannot begin; "Voice model task start: " + error when it cannot start (the
// lease is then abandoned).
Result<UpdateLease, std::string> begin_voice_model_lease(const UpdateSafety& safety, std::string_view label);

}  // namespace vexlo::update_safety
