#pragma once
// The one editor window, labelled "nle-editor": brought up on a project (built
// on its page, or told to navigate when it is already there) and closed by
// its own page. Every opening and closing runs whole under the window
// section's workspace lock and is admitted by the section, so an update
// freeze never meets a half-built editor window and no opening starts
// while the window is frozen.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "vexlo/commands/app.h"
#include "vexlo/commands/call.h"
#include "vexlo/core/result.h"

namespace vexlo::nle {

inline constexpr std::string_view kWorkspaceOpenFailedEvent = "nle-workspace-open-failed";

// The window toolkit's side, installed by the program's shell as a managed
// state. Each member is called off the main loop and does its window work
// there, waiting for it; an error's message is the toolkit's text.
struct NleWorkspaceWindows {
  std::function<bool()> editor_exists;
  // Builds the editor window shown and focused on the page address.
  std::function<Status(const std::string& page)> build_editor;
  std::function<Status(const std::string& script)> run_in_editor;
  std::function<Status()> show_editor;
  std::function<Status()> focus_editor;
  // Destroys the window without a close request (no close-to-hide).
  std::function<Status(const std::string& label)> destroy_window;
};

// Opens the editor at `page` (nle_editor_page_url). Without a project the
// window's document binding is cleared. An error (its message the text) is
// also broadcast as "nle-workspace-open-failed". Never on the main loop.
Status open_nle_workspace(commands::App& app, const std::string& page, const std::optional<std::string>& project_path);

// Destroys the calling window, whatever its label, without a close request
// (so no close-to-hide). Never on the main loop.
Status close_nle_workspace(commands::App& app, const commands::Window& window);

}  // namespace vexlo::nle
