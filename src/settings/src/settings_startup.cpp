#include "vexlo/settings/settings_startup.h"

#include "vexlo/runtime/diagnostics.h"
#include "vexlo/runtime/stderr_line.h"

namespace vexlo::settings {

Result<SettingsStartup> start_settings_state() {
  SettingsStartup out;
  out.state = std::make_shared<SettingsState>();
  PreferenceDocuments& docs = out.state->documents;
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
