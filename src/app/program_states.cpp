// The managed states the command table takes, in the order the program
// builds them; the developer's tool builds them the same way.
#include "vexlo/app/program_states.h"

#include <filesystem>

#include "shell_internal.h"
#include "vexlo/agent_bridge/bridge_commands.h"
#include "vexlo/capture/capture_state.h"
#include "vexlo/capture/screenshot_sound.h"
#include "vexlo/image_editor/register_commands.h"
#include "vexlo/media/media_scheme_binding.h"
#include "vexlo/media/native_media_drop.h"
#include "vexlo/media/preview_pictures.h"
#include "vexlo/nle/export/run/export_commands.h"
#include "vexlo/nle/export/run/preview_commands.h"
#include "vexlo/nle/export/run/scratch_sweep.h"
#include "vexlo/jobs/job_registry.h"
#include "vexlo/nle/motion/session_folder.h"
#include "vexlo/nle/reels/reels_services.h"
#include "vexlo/nle/saving/register_commands.h"
#include "vexlo/nle/webcam/webcam_commands.h"
#include "vexlo/nle/webcam/webcam_finish.h"
#include "vexlo/ocr/ocr.h"
#include "vexlo/platform/notify.h"
#include "vexlo/presentation/export_sessions.h"
#include "vexlo/recording_session/video_runtime.h"
#include "vexlo/recording_session/webcam_commands.h"
#include "vexlo/update_safety/editor_update_gates.h"
#include "vexlo/update_safety/register_commands.h"
#include "vexlo/updater/guardian_join.h"
#include "vexlo/updater/register_commands.h"

namespace vexlo::app {

void manage_program_states(commands::App& app, ProgramStates& program_states,
                           std::shared_ptr<settings::SettingsState> settings) {
  media::manage_media_states(program_states);
  program_states.app_state = create_app_state();
  program_states.settings = std::move(settings);
  program_states.desktop_services = make_desktop_services(program_states);
  auto video_recording = std::make_shared<recording_session::VideoRecordingState>();
  program_states.video_recording = video_recording;
  program_states.presentation_section = recording_session::presentation_section(video_recording);
  vexlo::jobs::manage_nle_state(app, program_states, program_states);
  program_states.standalone_gate = std::make_shared<update_safety::StandaloneGate>();
  agent_bridge::install_agent_bridge(
      app, program_states,
      agent_bridge::EditorServiceStates{program_states, program_states, program_states, program_states});
  // A recording's camera reaches its project as the editor's own uploads do.
  auto webcam_section = vexlo::nle::webcam::manage_nle_webcam_states(app, program_states, program_states);
  program_states.webcam_attachments =
      std::make_shared<recording_session::WebcamAttachments>(recording_session::WebcamAttachments{
          [webcam_section, a = &app, states = &program_states](const std::filesystem::path& project,
                                                               const std::filesystem::path& spool) {
            const nle::saving::NleSavingServices saving = nle::saving::nle_saving_services(*a, *states, *states, *states);
            return vexlo::nle::webcam::adopt_native_webcam_spool(*webcam_section, project, spool, &saving);
          }});
}

std::shared_ptr<update_safety::UpdateSafety> manage_setup_states(commands::App& app, ProgramStates& program_states) {
  auto safety = update_safety::install_update_safety(app, program_states);
  program_states.official_update_runtime = updater::built_in_update_runtime(*safety);
  install_update_install_ready(app, program_states);
  image_editor::manage_image_editor_states(app, program_states, program_states);
  nle::saving::manage_nle_saving_states(app, program_states);
  program_states.reels_sessions = std::make_shared<nle::reels::ReelsSessionRegistry>();
  program_states.preview_renderers = nle::export_run::new_preview_renderers(
      program_states.preview_pictures ? program_states.preview_pictures->light_copies() : nullptr);
  program_states.export_chooser_memory = nle::export_run::new_export_chooser_memory();
  // Scratch left beside the user's files by exports of a program that died.
  nle::export_run::start_export_scratch_sweep();
  presentation::install_presentation_exports(app, program_states, program_states, program_states);
  return safety;
}

void end_asked_states(ProgramStates& program_states) {
  if (auto renderers = program_states.preview_renderers) nle::export_run::end_preview_renderers(*renderers);
}

void end_program_states(commands::App& app, ProgramStates& program_states) {
  // The recorder's and the editor's jobs first (they use the app), then
  // those of the process (sounds, the engine's warm-up, the clean-ups of
  // render folders, the waits for update guardians, notifications).
  if (auto recording = program_states.video_recording)
    recording_session::end_video_recording(*recording);
  if (auto nle = program_states.nle) nle->end_jobs(app);
  // The quick-access button's late reveal reaches the app when it wakes:
  // joined while the app is still there.
  if (auto capture = program_states.capture) capture->quick_overlay_reveals().close();
  // So does a dropped file's delivery to the editor.
  media::end_native_media_drops(program_states);
  capture::end_screenshot_sounds();
  ocr::end_ocr_prewarm();
  nle::motion::end_session_folder_cleanups();
  nle::export_run::end_export_scratch_sweep();
  updater::end_guardian_joins();
  platform::end_desktop_notifications();
}

}  // namespace vexlo::app
