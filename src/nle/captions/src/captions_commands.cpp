/*
 * Registers the caption commands by handing one CommandTable to four group registrars, along with
 * the state objects each of them takes.
 */
#include "vexlo/nle/captions/captions_commands.h"
#include "vexlo/media/media_states.h"
#include "vexlo/nle/packages/packages_states.h"
#include "vexlo/update_safety/update_safety_states.h"
#include "vexlo/jobs/job_states.h"
#include "vexlo/nle/captions/captions_states.h"
#include "vexlo/settings/settings_states.h"

namespace vexlo::nle::captions {

using vexlo::jobs::JobStates;
using vexlo::nle::packages::NlePackagesStates;

// Declared here by hand, so the parameter types must stay the same as in the definitions. A
// mismatch would declare another overload, and the call below would then fail at link time instead
// of at compile time.
void register_nle_caption_model_commands(commands::CommandTable& table, update_safety::UpdateSafetyStates& safety_states, JobStates& job_states);
void register_nle_caption_import_commands(commands::CommandTable& table, media::MediaStates& media_states, update_safety::UpdateSafetyStates& safety_states, NlePackagesStates& packages_states, settings::SettingsStates& settings_states);
void register_nle_caption_generation_commands(commands::CommandTable& table, media::MediaStates& media_states, update_safety::UpdateSafetyStates& safety_states, JobStates& job_states, CaptionStates& caption_states);
void register_nle_caption_adoption_commands(commands::CommandTable& table, media::MediaStates& media_states);

// Keeps none of the references itself. A group that comes to need a further state has to get it
// through this parameter list, its own declaration above and its definition.
void register_nle_captions_commands(commands::CommandTable& table, media::MediaStates& media_states, update_safety::UpdateSafetyStates& safety_states, JobStates& job_states, NlePackagesStates& packages_states, CaptionStates& caption_states, settings::SettingsStates& settings_states) {
  register_nle_caption_model_commands(table, safety_states, job_states);
  register_nle_caption_import_commands(table, media_states, safety_states, packages_states, settings_states);
  register_nle_caption_generation_commands(table, media_states, safety_states, job_states, caption_states);
  register_nle_caption_adoption_commands(table, media_states);
}

}  // namespace vexlo::nle::captions
