#pragma once
// What the image editor asks of the desktop: the save chooser and the
// clipboard. A managed state, so the commands never reach the toolkit
// themselves and a test can stand in for the user at the chooser.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vexlo/core/result.h"

namespace vexlo::commands {
class App;
}

namespace vexlo::image_editor {

class EditorDesktop {
 public:
  virtual ~EditorDesktop() = default;
  // Shows a save chooser with one filter (`filter_name`, "*.<extension>")
  // and `proposed` filled in; waits for the user. None when cancelled.
  virtual std::optional<std::string> choose_save_file(const std::string& filter_name, const std::string& extension,
                                                      const std::string& proposed) = 0;
  // Shows an open chooser titled `title` with one filter; waits for the
  // user. None when cancelled.
  virtual std::optional<std::string> choose_open_file(const std::string& title, const std::string& filter_name,
                                                      const std::vector<std::string>& extensions) = 0;
  // 8-bit RGBA rows onto the clipboard as an image.
  virtual Status copy_image(const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height) = 0;
};

// No desktop: every chooser answers as cancelled, and there is no clipboard
// ("no clipboard").
class UnbuiltEditorDesktop : public EditorDesktop {
 public:
  std::optional<std::string> choose_save_file(const std::string&, const std::string&, const std::string&) override {
    return std::nullopt;
  }
  std::optional<std::string> choose_open_file(const std::string&, const std::string&,
                                              const std::vector<std::string>&) override {
    return std::nullopt;
  }
  Status copy_image(const std::uint8_t*, std::uint32_t, std::uint32_t) override {
    return make_error("CLIPBOARD", "no clipboard");
  }
};

// The desktop's own chooser (on the app's main loop) and clipboard.
std::shared_ptr<EditorDesktop> platform_editor_desktop(commands::App& app);

}  // namespace vexlo::image_editor
