/*
 * Builds the settings state at program start. It first clears leftovers, then takes the settings
 * lock and, while holding it, loads the app settings and the usage statistics into one shared
 * state. A failed lock or load ends the start with that error, whereas usage statistics that could
 * not be read still give a state, with recovery_required set, so a caller has to look at both.
 */
#include "vexlo/settings/settings_startup.h"

#include <string>

#include "vexlo/core/durable_temp_sweep.h"
#include "vexlo/runtime/diagnostics.h"
#include "vexlo/runtime/stderr_line.h"

namespace vexlo::settings {
namespace {

// Saves killed part-way leave their temporaries in the settings folder; the
// files they were replacing are whole, so the leftovers only cost space.
void sweep_settings_folder() {
  const auto path = settings_path();
  // Sweeping is best effort: an unknown path or a failed sweep ends it quietly and startup goes
  // on.
  if (!path.ok()) return;
  const std::filesystem::path folder = path->parent_path();
  auto removed = sweep_durable_temporaries(folder);
  if (!removed.ok() || *removed == 0) return;
  const std::string line =
      "Removed " + std::to_string(*removed) + " leftover temporary files from " + folder.string();
  runtime::record_diagnostic_event("settings", "leftover-temporaries-removed", {{"count", *removed}});
  runtime::write_stderr_line(line);
}

}  // namespace

Result<SettingsStartup> start_settings_state() {
  sweep_settings_folder();
  SettingsStartup out;
  out.state = std::make_shared<SettingsState>();
  PreferenceDocuments& docs = out.state->documents;
  // The guard lives until the function returns, so the slot states tested below are those left by
  // these two loads.
  VX_ASSIGN_OR_RETURN(auto guard, docs.coordinator->lock_settings());
  VX_ASSIGN_OR_RETURN(Settings settings, load_startup_settings(*guard));
  docs.replace_app_settings(std::move(settings));
  VX_ASSIGN_OR_RETURN(UsageStatisticsState usage, load_usage_statistics(*guard));
  {
    std::lock_guard<std::mutex> lock(docs.usage_mutex);
    docs.usage = std::move(usage);
  }
  out.recovery_required = guard->settings.state == PreferencesSlotState::RecoveryRequired ||
                          guard->usage_statistics.state == PreferencesSlotState::RecoveryRequired;
  if (out.recovery_required) {
    runtime::record_native_stderr_line(kPreferencesRecoveryLine);
    runtime::write_stderr_line(kPreferencesRecoveryLine);
  }
  return out;
}

}  // namespace vexlo::settings
