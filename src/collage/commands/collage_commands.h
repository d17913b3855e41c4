#pragma once
// The screenshot group's commands: status, history, clear and the edits of
// the canvas and of single items.

#include <functional>
#include <memory>

#include "vexlo/collage/group_state.h"
#include "vexlo/commands/table.h"

namespace vexlo::collage {
struct CollageStates;
}
namespace vexlo::settings {
struct SettingsStates;
}
namespace vexlo::update_safety {
struct UpdateSafetyStates;
}

namespace vexlo::collage {

// The managed state the commands take: the group and the interface
// language its refusal texts are written in.
struct GroupService {
  std::shared_ptr<GroupState> state;
  std::function<Language()> language = [] { return Language::English; };
};

void register_collage_commands(commands::CommandTable& table, settings::SettingsStates& settings_states, update_safety::UpdateSafetyStates& safety_states, CollageStates& collage_states);

}  // namespace vexlo::collage
