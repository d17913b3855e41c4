#pragma once
// The command groups of the image editor, registered together by
// register_image_editor_commands.

namespace vexlo::commands {
class CommandTable;
}

namespace vexlo::image_editor {

void register_png_commands(commands::CommandTable& table);
void register_library_commands(commands::CommandTable& table);
void register_font_commands(commands::CommandTable& table);
void register_asset_commands(commands::CommandTable& table);

}  // namespace vexlo::image_editor
