#include "vexlo/nle/audio/audio_commands.h"

#include "vexlo/nle/audio/envelope_job.h"
#include "vexlo/nle/audio/sound_commands.h"
#include "vexlo/nle/audio/sync_job.h"

namespace vexlo::nle {

void register_nle_audio_commands(commands::CommandTable& table) {
  table.add("nle_sync_audio", commands::Mode::Blocking, commands::args("request"), &audio::run_audio_sync_task)
      .join_prefix("Caption preparation worker: ");
  table.add("nle_audio_envelope", commands::Mode::Blocking, commands::args("request"), &audio::run_audio_envelope_task)
      .join_prefix("Caption preparation worker: ");
  audio::register_sound_library_commands(table);
}

}  // namespace vexlo::nle
