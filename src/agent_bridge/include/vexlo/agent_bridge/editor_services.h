#pragma once
// What the bridge asks of the editor side beyond the page itself: whether
// the editor window is there, opening it on a page, checking a project
// package, and admitting media files for it. The program installs the
// editor's own implementation (make_nle_editor_services); tests stand in
// their own.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vexlo/core/result.h"
#include "vexlo/media/export_destination.h"
#include "vexlo/media/package_assets.h"

namespace vexlo::media {
struct MediaStates;
}
namespace vexlo::nle::workspace {
struct NleWorkspaceStates;
}  // namespace vexlo::nle::workspace

namespace vexlo::nle::saving {
struct NleSavingStates;
}  // namespace vexlo::nle::saving
namespace vexlo::update_safety {
struct UpdateSafetyStates;
}
namespace vexlo::commands {
class App;
}

namespace vexlo::agent_bridge {

inline constexpr const char* kEditorWindowLabel = "nle-editor";

class EditorServices {
 public:
  virtual ~EditorServices() = default;
  virtual bool editor_window_open() = 0;
  // Brings the editor window to `page`; the error's message is the text.
  virtual Status open_workspace(const std::string& page, const std::optional<std::string>& project_path) = 0;
  // The package opens as a valid document and is approved for media access;
  // the error's message is the refusal text ("NLE_PROJECT_...").
  virtual Status check_project(const std::string& project_path) = 0;
  // Admits the files as media of the editor window; the error's message is
  // the refusal text.
  virtual Result<std::vector<media::AdmittedMediaPath>> admit_media(const std::vector<std::string>& paths) = 0;
  // Gives the editor window a destination the bridge vetted, so its page may
  // export there; a stand-in without an editor keeps nothing.
  virtual void give_export_destination(const media::ExportDestinationGrant&) {}
};

// The editor's implementation over the workspace window and the package
// media admission of the program.
// The records of the features the editor's services read: the program's,
// which outlive the bridge.
struct EditorServiceStates {
  media::MediaStates& media;
  update_safety::UpdateSafetyStates& safety;
  nle::saving::NleSavingStates& saving;
  vexlo::nle::workspace::NleWorkspaceStates& workspace;
};

std::shared_ptr<EditorServices> make_nle_editor_services(commands::App& app, const EditorServiceStates& states);

}  // namespace vexlo::agent_bridge
