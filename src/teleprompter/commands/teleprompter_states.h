#pragma once
// What the teleprompter keeps across commands: its windows.

#include "vexlo/commands/state_member.h"

namespace vexlo::teleprompter {

class TeleprompterWindows;

struct TeleprompterStates {
  VEXLO_PROGRAM_STATE(TeleprompterStates, TeleprompterWindows, teleprompter_windows)
};

}  // namespace vexlo::teleprompter
