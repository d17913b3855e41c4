#pragma once
// What the image editor asks of the desktop: the save chooser and the
// clipboard. A managed state, so the commands never reach the toolkit
// themselves and a test can stand in for the user at the chooser.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vexlo/core/result.h"

namespace vexlo::commands {
class App;
}

namespace vexlo::image_editor {

struct EditorDesktop {
  // Shows a save chooser with one filter (`filter_name`, "*.<extension>")
  // and `proposed` filled in; waits for the user. None when cancelled.
  std::function<std::optional<std::string>(const std::string& filter_name, const std::string& extension,
                                           const std::string& proposed)>
      choose_save_file;
  // Shows an open chooser titled `title` with one filter; waits for the
  // user. None when cancelled.
  std::function<std::optional<std::string>(const std::string& title, const std::string& filter_name,
                                           const std::vector<std::string>& extensions)>
      choose_open_file;
  // 8-bit RGBA rows onto the clipboard as an image.
  std::function<Status(const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height)> copy_image;
};

// The desktop's own chooser (on the app's main loop) and clipboard.
std::shared_ptr<EditorDesktop> platform_editor_desktop(commands::App& app);

}  // namespace vexlo::image_editor
