/*
 * Puts the editor's file dialogs and clipboard behind the EditorDesktop interface by forwarding
 * each call to the platform layer. The two dialog calls pass the app's main loop along and return
 * once the wait ends with a result; copying an image needs no loop.
 */
#include "vexlo/image_editor/editor_desktop.h"

#include "vexlo/commands/app.h"
#include "vexlo/platform/clipboard.h"
#include "vexlo/platform/folder_dialog.h"

namespace vexlo::image_editor {
namespace {

class PlatformEditorDesktop final : public EditorDesktop {
 public:
  explicit PlatformEditorDesktop(commands::App& app) : app_(app) {}

  std::optional<std::string> choose_save_file(const std::string& filter, const std::string& extension,
                                              const std::string& proposed) override {
    return platform::choose_save_file_and_wait(app_.main_loop(), filter, extension, proposed);
  }

  std::optional<std::string> choose_open_file(const std::string& title, const std::string& filter,
                                              const std::vector<std::string>& extensions) override {
    auto chosen = platform::choose_open_files_and_wait(app_.main_loop(), title, filter, extensions, false);
    // An empty list becomes nullopt, which also keeps front() from being called on nothing.
    return chosen.empty() ? std::nullopt : std::optional<std::string>(std::move(chosen.front()));
  }

  Status copy_image(const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height) override {
    return platform::set_clipboard_image(rgba, width, height);
  }

 private:
  // Held by reference, so the app must outlive the shared object that the factory hands out.
  commands::App& app_;
};

}  // namespace

std::shared_ptr<EditorDesktop> platform_editor_desktop(commands::App& app) {
  return std::make_shared<PlatformEditorDesktop>(app);
}

}  // namespace vexlo::image_editor
