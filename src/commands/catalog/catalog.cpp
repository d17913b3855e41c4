/*
 * Fills one command table with the commands of the subsystems present in this build. Each macro
 * guards both a subsystem's include and its registration call, so the two must be kept under the
 * same name: a call without its include does not compile, and an include without its call leaves
 * the commands out of the table. The calls run in the order written, and with no macro defined the
 * table stays as it came.
 */
#include "vexlo/commands/catalog.h"

#ifdef VEXLO_HAS_SETTINGS_COMMANDS
#include "settings_commands.h"
#endif
#ifdef VEXLO_HAS_UPDATE_SAFETY_COMMANDS
#include "vexlo/update_safety/register_commands.h"
#endif
#ifdef VEXLO_HAS_CAPTURE_COMMANDS
#include "vexlo/capture/capture_session.h"
#endif

#ifdef VEXLO_HAS_OCR_TEXT_COMMANDS
#include "ocr_commands.h"
#endif
#ifdef VEXLO_HAS_RECORDING_COMMANDS
#include "vexlo/recording/register_commands.h"
#endif
#ifdef VEXLO_HAS_RECORDING_SESSION_COMMANDS
#include "vexlo/recording_session/register_commands.h"
#endif
#ifdef VEXLO_HAS_NLE_JOBS_COMMANDS
#include "vexlo/nle/jobs/job_commands.h"
#endif

namespace vexlo::commands {

// A subsystem that lands adds its commands library to the list in this
// folder's CMakeLists.txt and one call here.
void register_all_commands(CommandTable& table) {
#ifdef VEXLO_HAS_SETTINGS_COMMANDS
  settings::register_settings_commands(table);
#endif
#ifdef VEXLO_HAS_UPDATE_SAFETY_COMMANDS
  update_safety::register_update_safety_commands(table);
#endif
#ifdef VEXLO_HAS_CAPTURE_COMMANDS
  // The only header included under this macro is the capture session's, so the declaration has to
  // be reachable from there.
  capture::register_capture_commands(table);
#endif
#ifdef VEXLO_HAS_OCR_TEXT_COMMANDS
  ocr::register_ocr_commands(table);
#endif
#ifdef VEXLO_HAS_RECORDING_COMMANDS
  recording::register_recording_commands(table);
#endif
#ifdef VEXLO_HAS_RECORDING_SESSION_COMMANDS
  recording_session::register_recording_session_commands(table);
#endif
#ifdef VEXLO_HAS_NLE_JOBS_COMMANDS
  nle::register_nle_jobs_commands(table);
#endif
  (void)table;
}

}  // namespace vexlo::commands
