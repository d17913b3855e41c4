/*
 * Holds the list of coverage boundaries and registers it with the update coordinator once the
 * program's owners are in place. verify_update_hooks checks the coordinator, its phase, the window
 * inventory and the remaining states in a fixed order, and only then installs the boundaries. The
 * first failed check ends the call with its own code, which update_hooks_unavailable_line can turn
 * into a readable line. The call has to come while the coordinator is idle and after the main
 * window has been observed.
 */
#include "vexlo/update_safety/update_hooks.h"

#include "vexlo/update_safety/coverage.h"

namespace vexlo::update_safety {

// The list is built on the first call and lives until the program ends, so the reference stays
// valid for callers. Entries carry their index, the names of the participants and a sentence of
// evidence. The names are plain strings that the compiler does not check: renaming the code they
// mention leaves them unchanged.
const std::vector<CoverageBoundarySpec>& update_coverage_boundaries() {
  static const std::vector<CoverageBoundarySpec> kBoundaries = {
      {0,
       {"update_safety_runtime::{observe,destroyed,reserve_overlay_window}",
        "all_owner_update_close::{LiveWindowInventory,OverlayWindowInventory}"},
       "Every page load observes its window and every destroyed window leaves the inventory; overlays are admitted."},
      {1,
       {"PreferencesUpdateOwner::{register,patch,prepare,prepare_close}"},
       "Settings and usage writes run under leases of the preferences owner, which saves strictly when asked."},
      {2,
       {"EditorDocumentRegistry::hold_update_close", "editor_v2::document_update_runtime::editor_v2_update_save"},
       "Image-editor documents commit revisions through their owners and save strictly for a preparation."},
      {3,
       {"NleState::document_owners", "nle::document_update_runtime::hold_update_close",
        "PreparationBridge::require_renderer_drains"},
       "Video-editor documents are owned per window, held for the close and answer a renderer drain first."},
      {4,
       {"NleState::reels_document_owners", "nle::reels_document_update_runtime::hold_update_close"},
       "Reels documents of the editor window are owned and held for the close like the project document."},
      {5,
       {"AllOwnerPreparation::{attach_legacy_presentation,attach_modern_presentation}",
        "VideoRuntime native producer freeze"},
       "Presentation projects and their producers are frozen by the hold set before the program exits."},
      {6,
       {"LibraryUpdateOwner::{register,save,prepare_close}"},
       "The shared editor library has one native owner whose writes are leased and saved strictly."},
      {7,
       {"CaptureWork::reserve", "AppState::{capture_work,screenshot_admission,ocr_admission}"},
       "Captures and text recognition are admitted under update leases and refused while a preparation runs."},
      {8,
       {"RecordingSupervisorGate", "hold_camera_for_update_close",
        "AllOwnerPreparation::{attach_recording_worker,attach_recording_webcam}"},
       "Recordings, their finalisation and the camera are gated and held closed for an update."},
      {9,
       {"nle::update_export_admission",
        "nle::{prepare_update_job_inventory,prepare_update_webcam_inventory,prepare_update_standalone_inventory}"},
       "Exports, editor jobs, camera uploads and standalone operations are admitted and frozen for the close."},
      {10,
       {"nle::caption_model_work::ModelWork", "teleprompter_voice_update_admission",
        "local_media_editor_asset::AssetImportWork", "nle::media_input::Input", "local_media_held_input::HeldInput"},
       "Model downloads, voice models, font and media imports and held inputs run under update leases."},
      {11,
       {"UpdateSafety::{reserve_writer,reserve_preparation_write}", "PublicationWork", "editor_v2::update_write",
        "local_media_grants protected producer holds"},
       "Every native file writer takes a lease or a strict preparation save before it touches user data."},
      {12,
       {"settings_transactions", "editor_v2::update_write",
        "nle::{document_update_owner,reels_document_update_owner}", "BootstrapOwner::verify_handoff_candidate"},
       "Documents are replaced durably through a temporary file and an atomic rename under their owners."},
      {13,
       {"official_update_install_ready", "HeldSharedUdf::guardian_process_identities", "NativeGuardian",
        "ProcessSet::wait_normal_exit", "VerifiedHandoffCandidate::launch_after_exit"},
       "The installation starts only from a saved preparation and hands over after a controlled exit."},
  };
  return kBoundaries;
}

Result<void> verify_update_hooks(const UpdateHookStates& states) {
  // Comes first because the phase below is read through this pointer.
  if (!states.safety) return code_only("UPDATE_HOOK_SAFETY_MISSING");
  auto phase = states.safety->snapshot_update_phase();
  if (!phase) return code_only("UPDATE_HOOK_PHASE_INVALID");
  // Boundaries are installed just in the Idle phase; in another phase the call stops before it
  // reaches the coverage.
  if (phase->name != UpdatePhase::Name::Idle) return code_only("UPDATE_HOOK_REGISTRATION_NOT_IDLE");
  if (!states.inventory) return code_only("UPDATE_HOOK_WINDOWS_MISSING");
  {
    // The block limits the inventory lock to these two checks, so its mutex is free again before
    // the boundaries are installed. lock gives nothing when the inventory is poisoned.
    auto locked = states.inventory->lock();
    if (!locked) return code_only("UPDATE_HOOK_WINDOWS_POISONED");
    // A window enters this map through RuntimeWindowInventory::observe, so a call made before main
    // is observed fails here.
    if (!(*locked)->windows.count("main")) return code_only("UPDATE_HOOK_MAIN_UNOBSERVED");
  }
  // From here on presence alone is tested; what these states contain is not looked at.
  if (!states.settings_owner) return code_only("UPDATE_HOOK_SETTINGS_MISSING");
  if (!states.library_owner) return code_only("UPDATE_HOOK_LIBRARY_MISSING");
  if (!states.editor_documents) return code_only("UPDATE_HOOK_EDITOR_MISSING");
  if (!states.nle) return code_only("UPDATE_HOOK_NLE_MISSING");
  if (!states.producers) return code_only("UPDATE_HOOK_PRODUCERS_MISSING");
  if (!states.download) return code_only("UPDATE_HOOK_DOWNLOAD_MISSING");
  // Runs after every check, so a missing owner means no boundary is installed by this call. A
  // failed installation stops the loop and returns its error; later boundaries are then not tried.
  for (const CoverageBoundarySpec& b : update_coverage_boundaries())
    VX_TRY(install_coverage_boundary(*states.safety, b.index, b.participants, b.evidence));
  return {};
}

std::string update_hooks_unavailable_line(const std::string& code) {
  return "Official update hooks unavailable: " + code;
}

}  // namespace vexlo::update_safety
