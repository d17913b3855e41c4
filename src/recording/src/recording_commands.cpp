#include "vexlo/commands/table.h"
#include "vexlo/recording/audio_devices.h"
#include "vexlo/recording/register_commands.h"

namespace vexlo::recording {

using commands::Mode;
using commands::Reply;

namespace {

Result<Reply> list_video_audio_devices(const std::string& kind) {
  VX_ASSIGN_OR_RETURN(const AudioSourceKind parsed, parse_audio_source_kind(kind));
  VX_ASSIGN_OR_RETURN(const auto devices, run_audio_device_enumeration(parsed));
  return Reply::json_text(audio_devices_to_json(devices));
}

}  // namespace

void register_recording_commands(commands::CommandTable& table) {
  table.add("list_video_audio_devices", Mode::Blocking, commands::args("kind"), &list_video_audio_devices);
}

}  // namespace vexlo::recording
