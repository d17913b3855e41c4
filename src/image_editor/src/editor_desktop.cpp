#include "vexlo/image_editor/editor_desktop.h"

#include "vexlo/commands/app.h"
#include "vexlo/platform/clipboard.h"
#include "vexlo/platform/folder_dialog.h"

namespace vexlo::image_editor {

std::shared_ptr<EditorDesktop> platform_editor_desktop(commands::App& app) {
  auto desktop = std::make_shared<EditorDesktop>();
  commands::App* handle = &app;
  desktop->choose_save_file = [handle](const std::string& filter, const std::string& extension,
                                       const std::string& proposed) {
    return platform::choose_save_file_and_wait(handle->main_loop(), filter, extension, proposed);
  };
  desktop->choose_open_file = [handle](const std::string& title, const std::string& filter,
                                       const std::vector<std::string>& extensions) {
    auto chosen = platform::choose_open_files_and_wait(handle->main_loop(), title, filter, extensions, false);
    return chosen.empty() ? std::nullopt : std::optional<std::string>(std::move(chosen.front()));
  };
  desktop->copy_image = [](const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height) {
    return platform::set_clipboard_image(rgba, width, height);
  };
  return desktop;
}

}  // namespace vexlo::image_editor
