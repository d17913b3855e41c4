#pragma once
// The states the program manages, one named member each, built and
// assigned by the application during its set-up (`src/app/`), before the
// first command runs; command bodies read them by name
// (`app.states().settings`) or take them as parameters (`SettingsState&`).
// A member the program has not built is null, and a body that takes it
// refuses with "state not managed". The types are only declared here, so
// this library depends on none of the features.

#include <string_view>

#include "vexlo/commands/states/capture_states.h"
#include "vexlo/commands/states/nle_states.h"
#include "vexlo/commands/states/service_states.h"

namespace vexlo::commands {

struct ProgramStates : ServiceStates, CaptureStates, NleStates {};

// The key that names an injected state in failure texts. A state type may
// specialise it (the agent bridge is "bridge").
template <class S>
inline constexpr std::string_view managed_state_key = "state";

}  // namespace vexlo::commands
