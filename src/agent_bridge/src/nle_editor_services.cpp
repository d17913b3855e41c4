// The editor side of the bridge in this program: the workspace window, the
// package check of an opened project and the package media admission.
#include <algorithm>

#include "vexlo/agent_bridge/editor_services.h"
#include "vexlo/media/media_states.h"
#include "vexlo/update_safety/update_safety_states.h"
#include "vexlo/commands/app.h"
#include "vexlo/media/export_destination.h"
#include "vexlo/media/local_media_registry.h"
#include "vexlo/media/package_approvals.h"
#include "vexlo/nle/packages/editor_media_admission.h"
#include "vexlo/nle/workspace/project_choice.h"
#include "vexlo/nle/workspace/workspace_window.h"
#include "vexlo/update_safety/update_safety.h"

namespace vexlo::agent_bridge {
namespace {

// The message is itself a code word. project_refusal in the workspace methods looks for the prefix
// NLE_PROJECT_ in an error's text to choose the code the agent gets.
Error text(std::string message) { return make_error("AGENT_EDITOR", std::move(message)); }

// Holds the app by reference and the record of states by value. The media and update-safety parts
// may be absent, so the methods test them at each call instead of once at construction.
class NleEditorServices final : public EditorServices {
 public:
  NleEditorServices(commands::App& app, const EditorServiceStates& states) : app_(app), states_(states) {}

  // Tells whether the window exists, which says nothing about its page having attached to the
  // bridge.
  bool editor_window_open() override {
    const std::vector<std::string> labels = app_.host().window_labels();
    return std::find(labels.begin(), labels.end(), kEditorWindowLabel) != labels.end();
  }

  Status open_workspace(const std::string& page, const std::optional<std::string>& project_path) override {
    (void)project_path;  // the page's address names it
    return vexlo::nle::workspace::open_nle_workspace(app_, states_.safety, states_.saving, states_.workspace, page);
  }

  // Two stages: the document must first be a readable package, then the package needs its media
  // approval. The first stage's refusals start with NLE_PROJECT_, while a missing approvals state
  // is reported as unavailable.
  Status check_project(const std::string& project_path) override {
    switch (vexlo::nle::workspace::open_nle_package_document(project_path)) {
      case vexlo::nle::workspace::NlePackageCheck::NotPackage: return text("NLE_PROJECT_NOT_VEXLO_PACKAGE");
      case vexlo::nle::workspace::NlePackageCheck::Damaged: return text("NLE_PROJECT_INVALID_DOCUMENT");
      case vexlo::nle::workspace::NlePackageCheck::Package: break;
    }
    auto approvals = states_.media.package_approvals;
    if (!approvals) return text("MEDIA_PACKAGE_UNAVAILABLE");
    return vexlo::nle::workspace::check_package_media_approval(*approvals, project_path);
  }

  Result<std::vector<media::AdmittedMediaPath>> admit_media(const std::vector<std::string>& paths) override {
    auto safety = states_.safety.update_safety;
    auto approvals = states_.media.package_approvals;
    auto registry = states_.media.media_registry;
    // All three parts are needed, so one missing part refuses the whole list before any path is
    // admitted.
    if (!safety || !approvals || !registry) return text("MEDIA_PACKAGE_UNAVAILABLE");
    // The admission is made for the editor window's label, the same label that export destinations
    // are given to.
    return nle::packages::admit_editor_media_paths(*safety, *approvals, *registry, kEditorWindowLabel, paths);
  }

  void give_export_destination(const media::ExportDestinationGrant& grant) override {
    // Without the destinations state the grant is dropped silently, as this method has no result
    // to report it with.
    if (auto destinations = states_.media.export_destinations) destinations->give(kEditorWindowLabel, grant);
  }

 private:
  commands::App& app_;
  EditorServiceStates states_;
};

}  // namespace

// The returned object keeps a reference to app, so app must outlive the last shared owner.
std::shared_ptr<EditorServices> make_nle_editor_services(commands::App& app, const EditorServiceStates& states) {
  return std::make_shared<NleEditorServices>(app, states);
}

}  // namespace vexlo::agent_bridge
