#pragma once
// The editor's camera upload commands: begin, write (raw chunks with the
// session and position headers) and abort.

#include <memory>

#include "vexlo/commands/app.h"
#include "vexlo/commands/table.h"
#include "vexlo/nle/webcam/webcam_section.h"

namespace vexlo::media {
struct MediaStates;
}
namespace vexlo::nle::packages {
struct NlePackagesStates;
}  // namespace vexlo::nle::packages
namespace vexlo::nle::saving {
struct NleSavingStates;
}  // namespace vexlo::nle::saving
namespace vexlo::nle::webcam {
struct NleWebcamStates;
}
namespace vexlo::update_safety {
struct UpdateSafetyStates;
}

namespace vexlo::nle::webcam {

using vexlo::nle::packages::NlePackagesStates;
using vexlo::nle::saving::NleSavingStates;

void register_nle_webcam_commands(commands::CommandTable& table, media::MediaStates& media_states, update_safety::UpdateSafetyStates& safety_states, NleSavingStates& saving_states, NleWebcamStates& webcam_states);

// The webcam section the commands use, managed by the program, and the
// adoption of camera recordings left in a package that a project's open
// runs beside it; the section, for the program's other users of it.
std::shared_ptr<WebcamSection> manage_nle_webcam_states(commands::App& app, NlePackagesStates& packages_states, NleWebcamStates& webcam_states);

}  // namespace vexlo::nle::webcam
