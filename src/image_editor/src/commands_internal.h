#pragma once
// The command groups of the image editor, registered together by
// register_image_editor_commands.

#include <memory>
#include <string_view>

#include "vexlo/image_editor/window_documents.h"

namespace vexlo::commands {
class App;
class CommandTable;
}

namespace vexlo::image_editor {

void register_png_commands(commands::CommandTable& table);
void register_library_commands(commands::CommandTable& table);
void register_font_commands(commands::CommandTable& table);
void register_asset_commands(commands::CommandTable& table);

// The editor's window sessions, built with its other states.
std::shared_ptr<EditorWindowSessions> editor_window_sessions(commands::App& app);

}  // namespace vexlo::image_editor
