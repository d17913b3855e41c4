#pragma once
// The one editor window, labelled "nle-editor": brought up on a project (built
// on its page, or told to navigate when it is already there) and closed by
// its own page. Every opening and closing runs whole under the window
// section's workspace lock and is admitted by the section, so an update
// freeze never meets a half-built editor window and no opening starts
// while the window is frozen.

#include <optional>
#include <string>
#include <string_view>

#include "vexlo/commands/app.h"
#include "vexlo/commands/call.h"
#include "vexlo/core/result.h"

namespace vexlo::nle::saving {
struct NleSavingStates;
}  // namespace vexlo::nle::saving
namespace vexlo::nle::workspace {
struct NleWorkspaceStates;
}
namespace vexlo::update_safety {
struct UpdateSafetyStates;
}

namespace vexlo::nle::workspace {

using vexlo::nle::saving::NleSavingStates;

inline constexpr std::string_view kWorkspaceOpenFailedEvent = "nle-workspace-open-failed";

// The window toolkit's side, installed by the program's shell as a managed
// state. Each step is called off the main loop and does its window work
// there, waiting for it; an error's message is the toolkit's text.
class NleWorkspaceWindows {
 public:
  virtual ~NleWorkspaceWindows() = default;
  virtual bool editor_exists() = 0;
  // Builds the editor window shown and focused on the page address.
  virtual Status build_editor(const std::string& page) = 0;
  virtual Status run_in_editor(const std::string& script) = 0;
  virtual Status show_editor() = 0;
  virtual Status focus_editor() = 0;
  // Destroys the window without a close request (no close-to-hide).
  virtual Status destroy_window(const std::string& label) = 0;
};

// No window toolkit: there is no editor window, and every window step is
// refused as not configured.
class UnbuiltNleWorkspaceWindows : public NleWorkspaceWindows {
 public:
  bool editor_exists() override { return false; }
  Status build_editor(const std::string&) override { return unbuilt(); }
  Status run_in_editor(const std::string&) override { return unbuilt(); }
  Status show_editor() override { return unbuilt(); }
  Status focus_editor() override { return unbuilt(); }
  Status destroy_window(const std::string&) override { return unbuilt(); }

 private:
  static Status unbuilt();
};

// Opens the editor at `page` (nle_editor_page_url); the window's document
// session takes the admission for one new document. An error (its message
// the text) is also broadcast as "nle-workspace-open-failed". Never on the
// main loop.
Status open_nle_workspace(commands::App& app, update_safety::UpdateSafetyStates& safety_states,
                          NleSavingStates& saving_states, NleWorkspaceStates& workspace_states,
                          const std::string& page);

// Destroys the calling window, whatever its label, without a close request
// (so no close-to-hide). Never on the main loop.
Status close_nle_workspace(NleSavingStates& saving, NleWorkspaceStates& workspace, const commands::Window& window);

}  // namespace vexlo::nle::workspace
