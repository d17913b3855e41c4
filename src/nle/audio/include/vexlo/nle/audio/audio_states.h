#pragma once
// What the editor's sound keeps across commands: the sound library folder
// chooser's stand-in.

#include "vexlo/commands/state_member.h"

namespace vexlo::nle::audio {

class SoundLibraryFolderChooser;

struct AudioStates {
  VEXLO_PROGRAM_STATE(AudioStates, SoundLibraryFolderChooser, sound_library_folder_chooser)
};

}  // namespace vexlo::nle::audio
