#pragma once
// What settings keep across commands: the loaded settings and their owner
// under update safety.

#include "vexlo/commands/state_member.h"

namespace vexlo::settings {

struct SettingsState;
class PreferencesUpdateOwner;

struct SettingsStates {
  VEXLO_PROGRAM_STATE(SettingsStates, SettingsState, settings)
  VEXLO_PROGRAM_STATE(SettingsStates, PreferencesUpdateOwner, preferences_owner)
};

}  // namespace vexlo::settings
