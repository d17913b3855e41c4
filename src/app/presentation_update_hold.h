#pragma once
// The presentation recording's package held for an update's exit: the
// finished presentation (its package, or its assets once an editor document
// adopted it) stays as recorded until the program exits or the update is
// refused.
#include <cstdint>
#include <memory>

#include "owned_media_update_hold.h"
#include "vexlo/commands/app.h"
#include "vexlo/media/presentation_holds.h"
#include "vexlo/update_safety/install_preflight.h"

namespace vexlo::app {

// Nothing to hold when no presentation recording is finished; the hold's
// check proves the producer unchanged for the operation.
update_safety::InstallStep modern_presentation_step(std::shared_ptr<media::PresentationSection> section,
                                                    const update_safety::UpdateSafety& safety,
                                                    std::uint64_t operation);

// Without an editor owner, the latest presentation project, when the grant
// store records it saved as it is now, is held as saved: its folder and file
// stay open, and before installing it must still be the latest project and
// unchanged. Nothing to hold when it was not saved for the update.
update_safety::InstallStep legacy_presentation_step(commands::App& app, ProgramStates& program_states, const update_safety::UpdateSafety& safety,
                                                    std::uint64_t operation, std::shared_ptr<InstallGrantStore> grants);

}  // namespace vexlo::app
