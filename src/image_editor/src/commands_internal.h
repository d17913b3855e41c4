#pragma once
// The command groups of the image editor, registered together by
// register_image_editor_commands.

#include <memory>
#include <string_view>

#include "vexlo/image_editor/register_commands.h"
#include "vexlo/image_editor/window_documents.h"

namespace vexlo::image_editor {

void register_png_commands(commands::CommandTable& table, ImageEditorStates& editor_states);
void register_library_commands(commands::CommandTable& table, ImageEditorStates& editor_states);
void register_font_commands(commands::CommandTable& table, update_safety::UpdateSafetyStates& safety_states);
void register_asset_commands(commands::CommandTable& table, settings::SettingsStates& settings_states, media::MediaStates& media_states, update_safety::UpdateSafetyStates& safety_states, ImageEditorStates& editor_states);

// The editor's window sessions, built with its other states.
std::shared_ptr<EditorWindowSessions> editor_window_sessions(commands::App& app, ImageEditorStates& editor_states);

}  // namespace vexlo::image_editor
