/*
 * Fills the command table by handing it to each feature's registration in turn, along with the
 * program's one states object. Nothing is computed or returned here: the rows and their bodies
 * belong to the features. The catalog's header only forward-declares ProgramStates, so
 * program_states.h is needed here for the full type, without which the object could not convert to
 * the base records that the registrations take.
 */
#include "vexlo/app/command_catalog.h"

#include "vexlo/app/program_states.h"

#include "collage_commands.h"
#include "ocr_commands.h"
#include "settings_commands.h"
#include "vexlo/agent_bridge/bridge_commands.h"
#include "vexlo/capture/capture_session.h"
#include "vexlo/image_editor/register_commands.h"
#include "vexlo/nle/audio/audio_commands.h"
#include "vexlo/nle/captions/captions_commands.h"
#include "vexlo/nle/export/run/export_commands.h"
#include "vexlo/nle/export/run/caption_font_commands.h"
#include "vexlo/nle/export/run/preview_commands.h"
#include "vexlo/nle/commands/job_commands.h"
#include "vexlo/nle/commands/media_job_commands.h"
#include "vexlo/nle/commands/probe_commands.h"
#include "vexlo/nle/motion/motion_commands.h"
#include "vexlo/nle/commands/package_commands.h"
#include "vexlo/nle/webcam/webcam_commands.h"
#include "vexlo/nle/reels/reels_commands.h"
#include "vexlo/nle/reels_audio/reels_audio_commands.h"
#include "vexlo/nle/saving/register_commands.h"
#include "vexlo/nle/tracking/tracking_commands.h"
#include "vexlo/nle/workspace/workspace_commands.h"
#include "vexlo/presentation/export_sessions.h"
#include "vexlo/recording/register_commands.h"
#include "vexlo/recording_session/register_commands.h"
#include "teleprompter_commands.h"
#include "vexlo/update_safety/register_commands.h"
#include "vexlo/updater/register_commands.h"

namespace vexlo::app {

// The one list of the features' commands. A feature that lands adds its call
// here and its commands library to VEXLO_COMMAND_FEATURES in this folder's
// CMakeLists.txt.
void register_all_commands(commands::CommandTable& table, ProgramStates& states) {
  settings::register_settings_commands(table, states);
  update_safety::register_update_safety_commands(table, states);
  // The repeated argument is one object converted to a different base for each parameter. Here it
  // fills four record parameters; a registration that comes to need one more record needs one more
  // `states` in its call.
  capture::register_capture_commands(table, states, states, states, states);
  ocr::register_ocr_commands(table, states);
  collage::register_collage_commands(table, states, states, states);
  // ProgramStates has no base for this feature itself, so the record passed here is one that
  // another feature declares.
  recording::register_recording_commands(table, states);
  recording_session::register_recording_session_commands(table, states, states, states, states);
  // The editor_commands namespace registers in four separate calls: jobs, packages, probe and
  // media jobs. Each takes its own set of records, from one here to six for packages.
  nle::editor_commands::register_nle_jobs_commands(table, states);
  nle::editor_commands::register_nle_packages_commands(table, states, states, states, states, states, states);
  vexlo::nle::webcam::register_nle_webcam_commands(table, states, states, states, states);
  nle::saving::register_nle_saving_commands(table, states, states, states);
  nle::reels::register_reels_commands(table, states, states, states, states);
  vexlo::nle::workspace::register_nle_workspace_commands(table, states, states, states, states, states);
  nle::editor_commands::register_nle_probe_commands(table, states, states);
  nle::export_run::register_nle_export_run_commands(table, states, states, states, states);
  nle::export_run::register_nle_preview_commands(table, states, states);
  // The one registration without records: its rows get nothing from the program's states through
  // this call.
  nle::export_run::register_nle_caption_font_commands(table);
  presentation::register_presentation_commands(table, states, states, states, states);
  image_editor::register_image_editor_commands(table, states, states, states, states);
  nle::editor_commands::register_nle_media_job_commands(table, states, states, states);
  nle::audio::register_nle_audio_commands(table, states, states, states, states, states);
  teleprompter::register_teleprompter_commands(table, states, states);
  nle::captions::register_nle_captions_commands(table, states, states, states, states, states, states);
  updater::register_updater_commands(table, states);
  // Tracking has no record among the bases of ProgramStates, and neither has reels_audio below;
  // both work on records that other features declare.
  vexlo::nle::tracking::register_nle_tracking_commands(table, states, states, states);
  nle::motion::register_nle_motion_commands(table, states, states, states, states, states);
  nle::reels_audio::register_reels_audio_commands(table, states, states, states);
  agent_bridge::register_agent_bridge_commands(table, states);
}

}  // namespace vexlo::app
