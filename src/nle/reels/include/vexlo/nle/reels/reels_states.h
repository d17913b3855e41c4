#pragma once
// What reels keep across commands: their sessions, windows and the folder
// chooser's stand-in.

#include "vexlo/commands/state_member.h"

namespace vexlo::nle::reels {

struct ReelsSessionRegistry;
class ReelsWindowHandles;
class ReelsFolderChooser;

struct ReelsStates {
  VEXLO_PROGRAM_STATE(ReelsStates, ReelsSessionRegistry, reels_sessions)
  VEXLO_PROGRAM_STATE(ReelsStates, ReelsWindowHandles, reels_window_handles)
  VEXLO_PROGRAM_STATE(ReelsStates, ReelsFolderChooser, reels_folder_chooser)
};

}  // namespace vexlo::nle::reels
