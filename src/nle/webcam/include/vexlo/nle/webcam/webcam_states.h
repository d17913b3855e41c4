#pragma once
// What the editor's camera uploads keep across commands: their section.

#include "vexlo/commands/state_member.h"

namespace vexlo::nle::webcam {

class WebcamSection;

struct NleWebcamStates {
  VEXLO_PROGRAM_STATE(NleWebcamStates, WebcamSection, nle_webcam_section)
};

}  // namespace vexlo::nle::webcam
