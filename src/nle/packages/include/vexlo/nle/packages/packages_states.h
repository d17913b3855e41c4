#pragma once
// What the project packages keep across commands: the media chooser's
// stand-in and the adopter of a recording's camera.

#include "vexlo/commands/state_member.h"

namespace vexlo::nle::packages {

class NleMediaChooser;
struct OwnedWebcamAdopter;

struct NlePackagesStates {
  VEXLO_PROGRAM_STATE(NlePackagesStates, NleMediaChooser, nle_media_chooser)
  VEXLO_PROGRAM_STATE(NlePackagesStates, OwnedWebcamAdopter, owned_webcam_adopter)
};

}  // namespace vexlo::nle::packages
