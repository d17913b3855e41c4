#pragma once
// The managed states behind the command table, built one way for the
// program and for the developer's tool, which serves the same table without
// windows. The states that drive windows (the capture desktop, the recording
// chrome, the camera preview, the teleprompter, the editor window, the
// update's exit) come from the shell alone; the commands that need them
// refuse with their own texts where the shell is absent.

#include <memory>

#include "vexlo/commands/app.h"
#include "vexlo/settings/settings_service.h"

namespace vexlo::update_safety {
class UpdateSafety;
}

namespace vexlo::app {

// The states that need neither the loaded settings nor a window; before the
// web view host runs. `settings` is the settings' state, loaded or not yet.
void manage_program_states(commands::App& app, std::shared_ptr<settings::SettingsState> settings);

// The states of the setup step, on the main thread before any window is
// observed: update safety, the updater's runtime (which starts the automatic
// release check), the editors' documents and the presentation exports.
std::shared_ptr<update_safety::UpdateSafety> manage_setup_states(commands::App& app);

// The capture side's states other than its view of the windows: the capture
// record, the quick-access panel's, the screenshot group, text recognition
// and the recording's cameras.
void manage_capture_states(commands::App& app);

// Stops and joins the states' own threads; after the task runtime is shut
// down, before the states go.
void end_program_states(commands::App& app);

}  // namespace vexlo::app
