#pragma once

// `open_editor_v2_project`, `save_editor_v2_project`,
// `autosave_editor_v2_project`, `clear_editor_v2_autosave`,
// `recover_editor_v2_project`, `recover_latest_editor_v2_project`, the
// `editor_v2_update_*` document protocol, the PNG export and copy, the user
// library and the application font library.

#include <memory>
#include <string_view>

namespace vexlo::image_editor {
struct ImageEditorStates;
}
namespace vexlo::media {
struct MediaStates;
}
namespace vexlo::settings {
struct SettingsStates;
}
namespace vexlo::update_safety {
struct UpdateSafetyStates;
}

namespace vexlo::commands {
class App;
class CommandTable;
}

namespace vexlo::image_editor {

struct EditorWindowSessions;

void register_image_editor_commands(commands::CommandTable& table, settings::SettingsStates& settings_states, media::MediaStates& media_states, update_safety::UpdateSafetyStates& safety_states, ImageEditorStates& editor_states);

// The editor's managed states (the open documents, the windows' document
// sessions); after update safety.
void manage_image_editor_states(commands::App& app, update_safety::UpdateSafetyStates& safety_states, ImageEditorStates& editor_states);

// The windows' document sessions, with the windows' native handles asked
// for on the main loop.
std::shared_ptr<EditorWindowSessions> new_editor_window_sessions(commands::App& app);

// Opens the user library's owner (part of manage_image_editor_states); a
// failure is logged and the library commands then answer that the owner
// needs recovery.
void load_editor_user_library(commands::App& app, update_safety::UpdateSafetyStates& safety_states, ImageEditorStates& editor_states);

// A destroyed window's document sessions end with it.
void forget_editor_window_sessions(commands::App& app, ImageEditorStates& editor_states, std::string_view label);

}  // namespace vexlo::image_editor
