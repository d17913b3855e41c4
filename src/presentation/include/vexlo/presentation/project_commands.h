#pragma once
// The presentation editor's commands on the latest presentation project.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>
#include <optional>

#include "vexlo/commands/app.h"
#include "vexlo/commands/call.h"
#include "vexlo/commands/table.h"
#include "vexlo/core/result.h"
#include "vexlo/presentation/edit_settings.h"
#include "vexlo/presentation/presentation_states.h"

namespace vexlo::media {
struct MediaStates;
}
namespace vexlo::presentation {
struct PresentationStates;
}
namespace vexlo::settings {
struct SettingsStates;
}
namespace vexlo::update_safety {
struct UpdateSafetyStates;
}

namespace vexlo::presentation {

// The project of the presentation recording the recorder holds as current
// ("<video stem>.vexlo.json" beside its video, unchecked), else, with no
// such recording on record, the newest "*.vexlo.json" in the recording
// folder (ties keep the listing's order); none when the folder cannot be
// looked at.
Result<std::optional<std::filesystem::path>> latest_presentation_project_entry(commands::App& app, settings::SettingsStates& settings_states, media::MediaStates& media_states);

// JSON null without a project; else the project with `mediaResources`
// (file path -> media URL) under a new media owner epoch of the window.
Result<commands::Reply> get_presentation_project(commands::App& app, settings::SettingsStates& settings_states, media::MediaStates& media_states, const commands::Window& window);
// Saves the edits into the latest project and answers its new view (the
// window's current epoch gains the new files).
Result<commands::Reply> update_presentation_project(commands::App& app, settings::SettingsStates& settings_states, media::MediaStates& media_states, update_safety::UpdateSafetyStates& safety_states, const commands::Window& window,
                                                    const PresentationEditSettings& edits);

// The desktop's open chooser for a presentation's file: its title, filter
// name and extensions; none when the user cancels.
using PresentationAssetChooser = PresentationAssetChooserFunction;

// Lets the user pick a file of `kind` ("background", "background_image",
// "background_video", "webcam", "captions", "caption_model") for the latest
// project; media kinds are admitted for the window's current epoch and
// granted to the project. JSON null on cancel, else {path, resourceUrl}.
// Blocks in the chooser: off the main loop.
Result<commands::Reply> choose_presentation_asset(commands::App& app, settings::SettingsStates& settings_states, media::MediaStates& media_states, update_safety::UpdateSafetyStates& safety_states, PresentationStates& presentation_states, const commands::Window& window,
                                                  const std::string& kind);

void register_presentation_project_commands(commands::CommandTable& table, settings::SettingsStates& settings_states,
                                            media::MediaStates& media_states,
                                            update_safety::UpdateSafetyStates& safety_states,
                                            PresentationStates& presentation_states);

}  // namespace vexlo::presentation
