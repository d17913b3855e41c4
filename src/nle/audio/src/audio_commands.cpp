/*
 * Binds the handlers for audio sync, audio envelopes and the sound library to command names in the
 * shared table. The two task rows block while their handler runs, and the sound library then adds
 * its own rows to the same table.
 */
#include "vexlo/nle/audio/audio_commands.h"

#include "vexlo/nle/audio/envelope_job.h"
#include "vexlo/nle/audio/sound_commands.h"
#include "vexlo/nle/audio/sync_job.h"
#include "vexlo/jobs/job_states.h"
#include "vexlo/media/media_states.h"
#include "vexlo/nle/audio/audio_states.h"
#include "vexlo/settings/settings_states.h"
#include "vexlo/update_safety/update_safety_states.h"

namespace vexlo::nle::audio {

using vexlo::jobs::JobStates;

void register_nle_audio_commands(commands::CommandTable& table, settings::SettingsStates& settings_states, media::MediaStates& media_states, update_safety::UpdateSafetyStates& safety_states, JobStates& job_states, audio::AudioStates& audio_states) {
  // The states are attached once for both rows. A handler names just the ones it needs: the
  // envelope handler takes the media, update safety and job states.
  auto rows = table.with(settings_states, media_states, safety_states, job_states, audio_states);
  rows.add("nle_sync_audio", commands::Mode::Blocking, commands::args("request"), &audio::run_audio_sync_task)
      .join_prefix("Caption preparation worker: ");
  rows.add("nle_audio_envelope", commands::Mode::Blocking, commands::args("request"), &audio::run_audio_envelope_task)
      .join_prefix("Caption preparation worker: ");
  audio::register_sound_library_commands(table, settings_states, media_states, safety_states, audio_states);
}

}  // namespace vexlo::nle::audio
