/*
 * Groups the shared owners of these features' states in one record, `CaptureStates`. Each macro
 * line in it makes a `shared_ptr` member and a `state_of` friend that returns a copy of it, picked
 * by the state's type. Code that fills the record goes by member name, while injection goes by
 * type. The state classes are only declared here, so including the record does not pull in the
 * features' own headers.
 */
#pragma once
// The states of still capture, the screenshot group, recording, the image
// editor, presentations and the teleprompter.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "vexlo/commands/states/state_member.h"

namespace vexlo::capture {
// A declaration is enough for a `shared_ptr` member, which can be copied and destroyed without the
// full type because its deleter was fixed when it took the object. Code that creates or uses a
// state needs the real header.
class CaptureState;
class CaptureDesktop;
class CaptureServices;
class OverlayUpdateGate;
class QuickOverlayActions;
class RecentThumbnailCache;
}  // namespace vexlo::capture
namespace vexlo::collage {
// Keep `struct` or `class` as in the definition: MSVC encodes the difference in symbol names, so a
// mismatch can fail at link time.
struct GroupService;
}
namespace vexlo::recording_session {
struct VideoRecordingState;
class CameraWindows;
class RecordingWindows;
class RecordingCameras;
struct WebcamAttachments;
struct LauncherHandoffState;
}  // namespace vexlo::recording_session
namespace vexlo::image_editor {
class EditorUserLibraryOwner;
class EditorDocumentRegistry;
struct EditorWindowSessions;
class EditorDesktop;
}  // namespace vexlo::image_editor
namespace vexlo::presentation {
class PresentationExportSessions;
}
namespace vexlo::teleprompter {
class TeleprompterWindows;
}

namespace vexlo::commands {

// The desktop's open chooser for a presentation's file (its title, filter
// name and extensions; none when the user cancels), spelled out because the
// presentation's own name for it is an alias.
using PresentationAssetChooserFunction = std::function<std::optional<std::string>(
    const std::string& title, const std::string& filter, const std::vector<std::string>& extensions)>;

// Each type may appear once: a second line with the same type would define the same `state_of`
// twice. An alias is no new type, so another alias of the chooser's `std::function` signature
// would clash too.
struct CaptureStates {
  // The member shares its name with the namespace, yet `capture::` in the next lines still finds
  // the namespace, since lookup before `::` skips data members.
  VEXLO_PROGRAM_STATE(CaptureStates, capture::CaptureState, capture)
  VEXLO_PROGRAM_STATE(CaptureStates, capture::CaptureDesktop, capture_desktop)
  VEXLO_PROGRAM_STATE(CaptureStates, capture::CaptureServices, capture_services)
  VEXLO_PROGRAM_STATE(CaptureStates, capture::OverlayUpdateGate, overlay_update_gate)
  VEXLO_PROGRAM_STATE(CaptureStates, capture::QuickOverlayActions, quick_overlay_actions)
  VEXLO_PROGRAM_STATE(CaptureStates, capture::RecentThumbnailCache, recent_thumbnails)
  VEXLO_PROGRAM_STATE(CaptureStates, collage::GroupService, screenshot_group)
  VEXLO_PROGRAM_STATE(CaptureStates, recording_session::VideoRecordingState, video_recording)
  VEXLO_PROGRAM_STATE(CaptureStates, recording_session::CameraWindows, camera_windows)
  VEXLO_PROGRAM_STATE(CaptureStates, recording_session::RecordingWindows, recording_windows)
  VEXLO_PROGRAM_STATE(CaptureStates, recording_session::RecordingCameras, recording_cameras)
  VEXLO_PROGRAM_STATE(CaptureStates, recording_session::WebcamAttachments, webcam_attachments)
  VEXLO_PROGRAM_STATE(CaptureStates, recording_session::LauncherHandoffState, launcher_handoff)
  VEXLO_PROGRAM_STATE(CaptureStates, image_editor::EditorUserLibraryOwner, editor_library)
  VEXLO_PROGRAM_STATE(CaptureStates, image_editor::EditorDocumentRegistry, editor_documents)
  VEXLO_PROGRAM_STATE(CaptureStates, image_editor::EditorWindowSessions, editor_window_sessions)
  VEXLO_PROGRAM_STATE(CaptureStates, image_editor::EditorDesktop, editor_desktop)
  VEXLO_PROGRAM_STATE(CaptureStates, presentation::PresentationExportSessions, presentation_exports)
  VEXLO_PROGRAM_STATE(CaptureStates, PresentationAssetChooserFunction, presentation_asset_chooser)
  VEXLO_PROGRAM_STATE(CaptureStates, teleprompter::TeleprompterWindows, teleprompter_windows)
};

}  // namespace vexlo::commands
