#pragma once
// The user at the desktop's choosers and its clipboard, as a test scripts
// them: each question kept, the save chooser's one answer, the open
// chooser's answers taken in order (none: cancelled), the copied pixels.

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vexlo/image_editor/editor_desktop.h"

namespace vexlo::image_editor::testing {

class ScriptedDesktop final : public EditorDesktop {
 public:
  std::optional<std::string> choose_save_file(const std::string& filter, const std::string& extension,
                                              const std::string& proposed) override {
    asked.push_back(filter + "|" + extension + "|" + proposed);
    return saved;
  }
  std::optional<std::string> choose_open_file(const std::string& title, const std::string& filter,
                                              const std::vector<std::string>& extensions) override {
    shown.push_back(title + "|" + filter + "|" + std::to_string(extensions.size()));
    if (answers.empty()) return std::nullopt;
    auto next = answers.front();
    answers.pop_front();
    return next;
  }
  Status copy_image(const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height) override {
    if (clipboard_fails) return make_error("CLIPBOARD", "the clipboard is gone");
    copied.assign(rgba, rgba + std::size_t{width} * height * 4);
    copied_size = {width, height};
    return {};
  }

  std::optional<std::string> saved;
  std::vector<std::string> asked;
  std::deque<std::optional<std::string>> answers;
  std::vector<std::string> shown;
  bool clipboard_fails = false;
  std::vector<std::uint8_t> copied;
  std::pair<std::uint32_t, std::uint32_t> copied_size;
};

}  // namespace vexlo::image_editor::testing
