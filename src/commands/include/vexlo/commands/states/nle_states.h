/*
 * Holds the video editor's shared states in one record, `NleStates`, built the same way as the
 * capture record: a named `shared_ptr` per state and a `state_of` friend that finds it by type.
 * Copying the record copies the pointers, so the copies refer to the same states. The types stay
 * incomplete here, which keeps the editor's headers out of code that only passes the record on.
 */
#pragma once
// The states of the video editor: its jobs, documents, windows, choosers,
// export, captions, motion, camera uploads and reels.

#include "vexlo/commands/states/state_member.h"

namespace vexlo::nle {
class NleState;
class NleDocumentOwners;
class DocumentSessionRegistry;
class NleWindowInventoryHold;
class NleMediaChooser;
class NleWorkspaceWindows;
class NleProjectFolderChooser;
class WebcamSection;
struct OwnedWebcamAdopter;
struct ExportEnvironment;
struct ExportChooserMemory;
struct PreviewRenderers;
struct CaptionSpeechRuntimes;
}  // namespace vexlo::nle
namespace vexlo::nle::audio {
// Nested namespaces need their own blocks, as a type must be declared in the namespace that
// defines it; otherwise the record would name a different type.
class SoundLibraryFolderChooser;
}
namespace vexlo::nle::motion {
struct MotionRenderEngines;
}
namespace vexlo::nle::reels {
struct ReelsSessionRegistry;
class ReelsWindowHandles;
class ReelsFolderChooser;
}  // namespace vexlo::nle::reels

namespace vexlo::commands {

// A new state needs a declaration above and one line here. Its pointer starts null until the code
// that builds the record sets it.
struct NleStates {
  // This member hides nothing the later lines need: `nle::` still names the namespace, because a
  // data member is ignored before `::`.
  VEXLO_PROGRAM_STATE(NleStates, nle::NleState, nle)
  VEXLO_PROGRAM_STATE(NleStates, nle::NleDocumentOwners, nle_document_owners)
  VEXLO_PROGRAM_STATE(NleStates, nle::DocumentSessionRegistry, nle_document_sessions)
  VEXLO_PROGRAM_STATE(NleStates, nle::NleWindowInventoryHold, nle_window_inventory_hold)
  VEXLO_PROGRAM_STATE(NleStates, nle::NleMediaChooser, nle_media_chooser)
  VEXLO_PROGRAM_STATE(NleStates, nle::NleWorkspaceWindows, nle_workspace_windows)
  VEXLO_PROGRAM_STATE(NleStates, nle::NleProjectFolderChooser, nle_project_folder_chooser)
  VEXLO_PROGRAM_STATE(NleStates, nle::WebcamSection, nle_webcam_section)
  VEXLO_PROGRAM_STATE(NleStates, nle::OwnedWebcamAdopter, owned_webcam_adopter)
  VEXLO_PROGRAM_STATE(NleStates, nle::ExportEnvironment, export_environment)
  VEXLO_PROGRAM_STATE(NleStates, nle::ExportChooserMemory, export_chooser_memory)
  VEXLO_PROGRAM_STATE(NleStates, nle::PreviewRenderers, preview_renderers)
  VEXLO_PROGRAM_STATE(NleStates, nle::CaptionSpeechRuntimes, caption_speech_runtimes)
  VEXLO_PROGRAM_STATE(NleStates, nle::audio::SoundLibraryFolderChooser, sound_library_folder_chooser)
  VEXLO_PROGRAM_STATE(NleStates, nle::motion::MotionRenderEngines, motion_render_engines)
  VEXLO_PROGRAM_STATE(NleStates, nle::reels::ReelsSessionRegistry, reels_sessions)
  VEXLO_PROGRAM_STATE(NleStates, nle::reels::ReelsWindowHandles, reels_window_handles)
  VEXLO_PROGRAM_STATE(NleStates, nle::reels::ReelsFolderChooser, reels_folder_chooser)
};

}  // namespace vexlo::commands
