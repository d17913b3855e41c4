#pragma once
// What the program's own shell keeps across commands: the application's
// state, the desktop's services and the shell itself.

#include "vexlo/commands/state_member.h"

namespace vexlo::app {

struct AppState;
class DesktopServices;
class Shell;

struct AppStates {
  VEXLO_PROGRAM_STATE(AppStates, AppState, app_state)
  VEXLO_PROGRAM_STATE(AppStates, DesktopServices, desktop_services)
  VEXLO_PROGRAM_STATE(AppStates, Shell, shell)
};

}  // namespace vexlo::app
