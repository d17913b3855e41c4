/*
 * Puts three recording commands in the command table: one lists audio devices, one lists sessions
 * that can be recovered, and one recovers a session by its path. The handlers only convert
 * arguments and replies, and hand the first error back to the caller. Both session commands find
 * their directory through the same helper, so a listing and the recovery after it look in the same
 * place unless the settings changed in between.
 */
#include "vexlo/commands/table.h"
#include "vexlo/recording/audio_devices.h"
#include "vexlo/recording/recovery.h"
#include "vexlo/recording/register_commands.h"
#include "vexlo/settings/settings_files.h"
#include "vexlo/settings/settings_service.h"
#include "vexlo/settings/settings_states.h"

namespace vexlo::recording {

using commands::Mode;
using commands::Reply;

namespace {

// A kind that does not parse returns its error before any device is enumerated.
Result<Reply> list_video_audio_devices(const std::string& kind) {
  VX_ASSIGN_OR_RETURN(const AudioSourceKind parsed, parse_audio_source_kind(kind));
  VX_ASSIGN_OR_RETURN(const auto devices, run_audio_device_enumeration(parsed));
  return Reply::json_text(audio_devices_to_json(devices));
}

// Reads the settings afresh on each call, and uses the default video settings when no settings
// state is present.
Result<std::filesystem::path> video_directory(commands::App&, settings::SettingsStates& settings_states) {
  auto state = settings_states.settings;
  return settings::resolve_video_directory(state ? state->snapshot().video : settings::default_video_settings());
}

Result<Reply> list_recoverable(commands::App& app, settings::SettingsStates& settings_states) {
  VX_ASSIGN_OR_RETURN(const auto directory, video_directory(app, settings_states));
  VX_ASSIGN_OR_RETURN(const auto sessions, list_recoverable_video_sessions(directory));
  return Reply::json_text(recoverable_sessions_json(sessions));
}

Result<std::string> recover(commands::App& app, settings::SettingsStates& settings_states, const std::string& path) {
  VX_ASSIGN_OR_RETURN(const auto directory, video_directory(app, settings_states));
  return recover_video_session(directory, path);
}

}  // namespace

void register_recording_commands(commands::CommandTable& table, settings::SettingsStates& settings_states) {
  auto rows = table.with(settings_states);
  rows.add("list_video_audio_devices", Mode::Blocking, commands::args("kind"), &list_video_audio_devices);
  rows.add("list_recoverable_video_sessions", Mode::Blocking, &list_recoverable);
  rows.add("recover_video_session", Mode::Blocking, commands::args("path"), &recover);
}

}  // namespace vexlo::recording
