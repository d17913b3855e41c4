/*
 * Declares the single call that registers the audio commands in a table, taking the states by
 * reference.
 */
#pragma once
#include "vexlo/commands/table.h"

namespace vexlo::nle::audio {
// An incomplete type is enough for a reference parameter; code that touches the members needs
// audio_states.h.
struct AudioStates;
}
namespace vexlo::media {
struct MediaStates;
}
namespace vexlo::settings {
struct SettingsStates;
}
namespace vexlo::update_safety {
struct UpdateSafetyStates;
}

namespace vexlo::jobs {
struct JobStates;
}  // namespace vexlo::jobs

namespace vexlo::nle::audio {

using vexlo::jobs::JobStates;

// nle_sync_audio, nle_audio_envelope and the sound library commands.
void register_nle_audio_commands(commands::CommandTable& table, settings::SettingsStates& settings_states, media::MediaStates& media_states, update_safety::UpdateSafetyStates& safety_states, JobStates& job_states, audio::AudioStates& audio_states);

}  // namespace vexlo::nle::audio
