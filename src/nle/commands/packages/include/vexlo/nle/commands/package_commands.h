#pragma once
// `nle_create_project`, `nle_open_project`, `nle_relink_asset`,
// `nle_evaluate_frame` and `nle_reveal_export`.

#include <filesystem>
#include <functional>
#include <string>

#include "vexlo/core/result.h"
#include "vexlo/core/localized.h"

namespace vexlo::jobs {
struct JobStates;
}  // namespace vexlo::jobs

namespace vexlo::media {
struct MediaStates;
}
namespace vexlo::nle::packages {
struct NlePackagesStates;
}  // namespace vexlo::nle::packages
namespace vexlo::nle::saving {
struct NleSavingStates;
}  // namespace vexlo::nle::saving
namespace vexlo::update_safety {
struct UpdateSafetyStates;
}

namespace vexlo::commands {
class CommandTable;
}

namespace vexlo::settings {
struct SettingsStates;
}

namespace vexlo::jobs {
class JobRegistry;
}  // namespace vexlo::jobs

namespace vexlo::nle::editor_commands {

using vexlo::jobs::JobStates;
using vexlo::jobs::JobRegistry;
using vexlo::nle::packages::NlePackagesStates;
using vexlo::nle::saving::NleSavingStates;

// Shows the finished export's folder through `open_folder` (not waited for).
Status reveal_export(const JobRegistry& state, const std::string& job_id,
                     const std::function<Status(const std::filesystem::path&)>& open_folder);

// Also registers `nle_choose_media_paths`, `nle_consolidate_asset` and
// `nle_consolidate_project`.
void register_nle_packages_commands(commands::CommandTable& table, media::MediaStates& media_states, update_safety::UpdateSafetyStates& safety_states, JobStates& job_states, NleSavingStates& saving_states, NlePackagesStates& packages_states, settings::SettingsStates& settings_states);
void register_nle_media_dialog_commands(commands::CommandTable& table, media::MediaStates& media_states, update_safety::UpdateSafetyStates& safety_states, NlePackagesStates& packages_states, settings::SettingsStates& settings_states);

// The language the media choosers name their filter in: the interface's.
Language chooser_language(settings::SettingsStates& settings_states);

}  // namespace vexlo::nle::editor_commands
