#pragma once
// The update-safety lease of teleprompter voice-model operations (installs
// and removals in the voice-model store), started through the model store.

#include <string>
#include <string_view>

#include "vexlo/core/result.h"
#include "vexlo/update_safety/update_safety.h"

namespace vexlo::teleprompter {

// A started Sidecar lease. "Voice model update safety: " + error
// (VOICE_MODEL_SAFETY_REFUSED) when it cannot begin; "Voice model task
// start: " + error (VOICE_MODEL_TASK_START) when it cannot start (the lease
// is then abandoned).
Result<update_safety::UpdateLease> begin_voice_model_lease(const update_safety::UpdateSafety& safety,
                                                           std::string_view label);

}  // namespace vexlo::teleprompter
