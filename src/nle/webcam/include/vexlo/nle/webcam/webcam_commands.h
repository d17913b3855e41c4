#pragma once
// The editor's camera upload commands: begin, write (raw chunks with the
// session and position headers) and abort.

#include "vexlo/commands/table.h"

namespace vexlo::nle {

void register_nle_webcam_commands(commands::CommandTable& table);

}  // namespace vexlo::nle
