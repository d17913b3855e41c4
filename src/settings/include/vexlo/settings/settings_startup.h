#pragma once
// The settings side of start-up: under the settings lock, load the settings
// and the usage counts into a new SettingsState, and say so on standard error
// when either file is protected by the recovery state.

#include <memory>

#include "vexlo/settings/settings_service.h"

namespace vexlo::settings {

struct SettingsStartup {
  std::shared_ptr<SettingsState> state;
  bool recovery_required = false;  // either document
};

// "Preferences require recovery; original files are protected from writes".
inline constexpr const char* kPreferencesRecoveryLine =
    "Preferences require recovery; original files are protected from writes";

Result<SettingsStartup> start_settings_state();

}  // namespace vexlo::settings
