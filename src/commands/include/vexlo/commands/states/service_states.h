/*
 * Groups the shared services into one record, so a registration can hand them all to
 * `CommandTable::with` at once. When a command runs, `take_state` picks a member by the type the
 * body names, such as `ocr::OcrService&`, and the call's stored parameters share its ownership
 * until the body is done. The types are only forward declared, which is enough to hold and copy a
 * `shared_ptr`; creating or using a service needs its full header.
 */
#pragma once
// The states of the services many features share: settings, media, update
// safety and the updater, the agent bridge, text recognition, and the
// program's own shell.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "vexlo/commands/states/state_member.h"

namespace vexlo::settings {
struct SettingsState;
class PreferencesUpdateOwner;
}  // namespace vexlo::settings
namespace vexlo::media {
class LocalMediaRegistry;
class PackageMediaApprovals;
struct NativeMediaDrops;
class PreviewPictures;
class PresentationSection;
}  // namespace vexlo::media
namespace vexlo::update_safety {
class UpdateSafety;
class RuntimeWindowInventory;
class PreparationCommands;
class UpdateInstallPath;
class InstallReadyOperation;
class StandaloneGate;
class JobUpdateGate;
}  // namespace vexlo::update_safety
namespace vexlo::updater {
class OfficialUpdateRuntime;
}
namespace vexlo::agent_bridge {
class AgentBridge;
}
namespace vexlo::ocr {
struct OcrService;
}
namespace vexlo::app {
struct AppState;
class DesktopServices;
class Shell;
}  // namespace vexlo::app

namespace vexlo::commands {

// Lookup goes by type alone, so a type may appear once: a second line with it would define the
// same `state_of` twice and not compile. A member left null still compiles, and calls that need it
// are rejected.
struct ServiceStates {
  // The member `settings` does not hide the namespace `settings`, because a name before `::`
  // ignores data members. The same holds for `update_safety` and `agent_bridge`.
  VEXLO_PROGRAM_STATE(ServiceStates, settings::SettingsState, settings)
  VEXLO_PROGRAM_STATE(ServiceStates, settings::PreferencesUpdateOwner, preferences_owner)
  VEXLO_PROGRAM_STATE(ServiceStates, media::LocalMediaRegistry, media_registry)
  VEXLO_PROGRAM_STATE(ServiceStates, media::PackageMediaApprovals, package_approvals)
  VEXLO_PROGRAM_STATE(ServiceStates, media::NativeMediaDrops, native_media_drops)
  VEXLO_PROGRAM_STATE(ServiceStates, media::PreviewPictures, preview_pictures)
  VEXLO_PROGRAM_STATE(ServiceStates, media::PresentationSection, presentation_section)
  VEXLO_PROGRAM_STATE(ServiceStates, update_safety::UpdateSafety, update_safety)
  VEXLO_PROGRAM_STATE(ServiceStates, update_safety::RuntimeWindowInventory, window_inventory)
  VEXLO_PROGRAM_STATE(ServiceStates, update_safety::PreparationCommands, preparation_commands)
  VEXLO_PROGRAM_STATE(ServiceStates, update_safety::UpdateInstallPath, update_install_path)
  VEXLO_PROGRAM_STATE(ServiceStates, update_safety::InstallReadyOperation, install_ready)
  VEXLO_PROGRAM_STATE(ServiceStates, update_safety::StandaloneGate, standalone_gate)
  VEXLO_PROGRAM_STATE(ServiceStates, update_safety::JobUpdateGate, job_update_gate)
  VEXLO_PROGRAM_STATE(ServiceStates, updater::OfficialUpdateRuntime, official_update_runtime)
  VEXLO_PROGRAM_STATE(ServiceStates, agent_bridge::AgentBridge, agent_bridge)
  VEXLO_PROGRAM_STATE(ServiceStates, ocr::OcrService, ocr)
  VEXLO_PROGRAM_STATE(ServiceStates, app::AppState, app_state)
  VEXLO_PROGRAM_STATE(ServiceStates, app::DesktopServices, desktop_services)
  VEXLO_PROGRAM_STATE(ServiceStates, app::Shell, shell)
};

}  // namespace vexlo::commands
