#pragma once
// What the workspace keeps across commands: its windows and the project
// folder chooser's stand-in.

#include "vexlo/commands/state_member.h"

namespace vexlo::nle::workspace {

class NleWorkspaceWindows;
class NleProjectFolderChooser;

struct NleWorkspaceStates {
  VEXLO_PROGRAM_STATE(NleWorkspaceStates, NleWorkspaceWindows, nle_workspace_windows)
  VEXLO_PROGRAM_STATE(NleWorkspaceStates, NleProjectFolderChooser, nle_project_folder_chooser)
};

}  // namespace vexlo::nle::workspace
