#pragma once
// The managed states behind the command table, built one way for the
// program and for the developer's tool, which serves the same table without
// windows. The states that drive windows (the capture desktop, the recording
// chrome, the camera preview, the teleprompter, the editor window, the
// update's exit) come from the shell alone; the commands that need them
// refuse with their own texts where the shell is absent.

#include <memory>

#include "ocr_states.h"
#include "collage_states.h"
#include "teleprompter_states.h"
#include "vexlo/agent_bridge/agent_bridge_states.h"
#include "vexlo/app/app_states.h"
#include "vexlo/capture/capture_states.h"
#include "vexlo/commands/app.h"
#include "vexlo/image_editor/image_editor_states.h"
#include "vexlo/jobs/job_states.h"
#include "vexlo/media/media_states.h"
#include "vexlo/nle/audio/audio_states.h"
#include "vexlo/nle/captions/captions_states.h"
#include "vexlo/nle/export/run/export_states.h"
#include "vexlo/nle/motion/motion_states.h"
#include "vexlo/nle/packages/packages_states.h"
#include "vexlo/nle/reels/reels_states.h"
#include "vexlo/nle/saving/saving_states.h"
#include "vexlo/nle/webcam/webcam_states.h"
#include "vexlo/nle/workspace/workspace_states.h"
#include "vexlo/presentation/presentation_states.h"
#include "vexlo/recording_session/recording_session_states.h"
#include "vexlo/settings/settings_service.h"
#include "vexlo/settings/settings_states.h"
#include "vexlo/update_safety/update_safety_states.h"
#include "vexlo/updater/updater_states.h"

namespace vexlo::update_safety {
class UpdateSafety;
}

namespace vexlo::app {

// Every feature's record, built here and nowhere else. The program owns one
// (app_run, the developer's tool) from before the command table is built
// until after the task runtime and the states' own threads are joined; each
// registration is handed the records its bodies take, as bases of this one.
struct ProgramStates : AppStates,
                       settings::SettingsStates,
                       media::MediaStates,
                       update_safety::UpdateSafetyStates,
                       updater::UpdaterStates,
                       agent_bridge::AgentBridgeStates,
                       ocr::OcrStates,
                       capture::CaptureStates,
                       collage::CollageStates,
                       recording_session::RecordingSessionStates,
                       image_editor::ImageEditorStates,
                       presentation::PresentationStates,
                       teleprompter::TeleprompterStates,
                       vexlo::jobs::JobStates,
                       nle::saving::NleSavingStates,
                       nle::packages::NlePackagesStates,
                       vexlo::nle::workspace::NleWorkspaceStates,
                       vexlo::nle::webcam::NleWebcamStates,
                       nle::export_run::ExportStates,
                       nle::captions::CaptionStates,
                       nle::audio::AudioStates,
                       nle::motion::MotionStates,
                       nle::reels::ReelsStates {};

// The states that need neither the loaded settings nor a window; before the
// web view host runs. `settings` is the settings' state, loaded or not yet.
void manage_program_states(commands::App& app, ProgramStates& program_states,
                           std::shared_ptr<settings::SettingsState> settings);

// The states of the setup step, on the main thread before any window is
// observed: update safety, the updater's runtime (which starts the automatic
// release check), the editors' documents and the presentation exports.
std::shared_ptr<update_safety::UpdateSafety> manage_setup_states(commands::App& app, ProgramStates& program_states);

// The capture side's states other than its view of the windows: the capture
// record, the quick-access panel's, the screenshot group, text recognition
// and the recording's cameras.
void manage_capture_states(commands::App& app, ProgramStates& program_states);

// Ends what the commands on the task runtime's threads wait on and what
// runs for them ahead: the editor preview's graph runs (their processes
// killed, every frame asked of them answered) and its sound. Before the task
// runtime is shut down: it joins those commands.
void end_asked_states(ProgramStates& program_states);

// Stops and joins the states' own threads; after the task runtime is shut
// down, before the states go.
void end_program_states(commands::App& app, ProgramStates& program_states);

}  // namespace vexlo::app
