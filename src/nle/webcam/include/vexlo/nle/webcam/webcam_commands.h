#pragma once
// The editor's camera upload commands: begin, write (raw chunks with the
// session and position headers) and abort.

#include <memory>

#include "vexlo/commands/app.h"
#include "vexlo/commands/table.h"
#include "vexlo/nle/webcam/webcam_section.h"

namespace vexlo::nle {

void register_nle_webcam_commands(commands::CommandTable& table);

// The webcam section the commands use, managed by the program, and the
// adoption of camera recordings left in a package that a project's open
// runs beside it; the section, for the program's other users of it.
std::shared_ptr<WebcamSection> manage_nle_webcam_states(commands::App& app);

}  // namespace vexlo::nle
