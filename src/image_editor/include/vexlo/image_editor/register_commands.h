#pragma once
// `open_editor_v2_project`, `save_editor_v2_project`,
// `autosave_editor_v2_project`, `clear_editor_v2_autosave`,
// `recover_editor_v2_project` and `recover_latest_editor_v2_project`.

namespace vexlo::commands {
class CommandTable;
}

namespace vexlo::image_editor {

void register_image_editor_commands(commands::CommandTable& table);

}  // namespace vexlo::image_editor
