#pragma once
// The mechanism of the program's states, and none of them: each feature
// declares the record of what it keeps across commands in its own header
// (`vexlo/<feature>/<feature>_states.h`, one VEXLO_PROGRAM_STATE line per
// member), the application builds every record (`src/app/`) and hands each
// registration the records its bodies take (`table.with(records...)`).

#include <string_view>

#include "vexlo/commands/state_member.h"

namespace vexlo::commands {

// The key that names an injected state in failure texts. A state type may
// specialise it (the agent bridge is "bridge").
template <class S>
inline constexpr std::string_view managed_state_key = "state";

}  // namespace vexlo::commands
