/*
 * Keeps the revision and state of each preferences slot, and brings the settings slot from
 * unloaded to its first usable state. A change takes the coordinator lock, asks for the next
 * revisions, stores them itself and then marks the slot clean once the file is written. A slot
 * that requires recovery cannot be marked clean here.
 */
#include "vexlo/settings/preferences.h"

#include <limits>

namespace vexlo::settings {
namespace {

Error preferences_error(std::string message) { return make_error(kPreferencesError, std::move(message)); }

constexpr const char* kRecoveryRequired = "Preferences load requires explicit recovery";

}  // namespace

// The flag is read under the lock, and the lock then moves into the guard, so the state stays
// locked for as long as the guard lives.
Result<PreferencesCoordinator::Guard> PreferencesCoordinator::lock_settings() {
  std::unique_lock<std::mutex> lock(mutex_);
  if (poisoned_) return preferences_error("Settings mutation state is unknown after a native panic");
  return Guard(this, std::move(lock));
}

// Only computes the pair; the caller stores it after its change went through. A slot at 3 with a
// global revision of 7 gives 4 and 8.
Result<std::pair<std::uint64_t, std::uint64_t>> next_preferences_revision(PreferencesState& held,
                                                                          PreferencesSlotId id) {
  const PreferencesSlot& slot = held.slot(id);
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  // Adding one to the largest value would wrap to zero and make a new revision look like the
  // oldest.
  if (slot.revision == kMax || held.global_revision == kMax) return preferences_error("Preferences revision exhausted");
  return std::make_pair(slot.revision + 1, held.global_revision + 1);
}

// Adds two refusals to the plain version: a slot in recovery, and a revision above the
// coordinator's limit. A next revision equal to the limit is still accepted.
Result<std::pair<std::uint64_t, std::uint64_t>> next_preferences_revision_checked(PreferencesState& held,
                                                                                  PreferencesSlotId id) {
  if (held.slot(id).state == PreferencesSlotState::RecoveryRequired) return preferences_error(kRecoveryRequired);
  VX_ASSIGN_OR_RETURN(auto next, next_preferences_revision(held, id));
  if (next.first > kMaxCoordinatorRevision || next.second > kMaxCoordinatorRevision)
    return preferences_error("Preferences revision exceeds native coordinator range");
  return next;
}

// Copies the current revision, so it has to run after the new revision is stored; otherwise the
// older number would be recorded as persisted.
Status mark_preferences_slot_clean(PreferencesState& held, PreferencesSlotId id) {
  PreferencesSlot& slot = held.slot(id);
  if (slot.state == PreferencesSlotState::RecoveryRequired) return preferences_error(kRecoveryRequired);
  slot.state = PreferencesSlotState::Persisted;
  slot.persisted_revision = slot.revision;
  slot.pending_error.reset();
  return {};
}

Status require_verified_preferences_load(PreferencesState& held, PreferencesSlotId id) {
  PreferencesSlotState state = held.slot(id).state;
  if (state == PreferencesSlotState::Persisted || state == PreferencesSlotState::Provisional) return {};
  return preferences_error("Preferences load is not verified; strict flush is unavailable");
}

Result<Settings> preferences_settings_startup(PreferencesState& held, SettingsStartupLoad load,
                                              const std::optional<std::filesystem::path>& pictures,
                                              const Result<std::filesystem::path>& path) {
  PreferencesSlot& slot = held.settings;
  // Startup may run only on an untouched slot, as a second run would replace state that later
  // changes rely on.
  if (slot.state != PreferencesSlotState::Unloaded || slot.revision != 0 || slot.persisted_revision)
    return preferences_error("Preferences startup already initialized");
  // Returns defaults as a success without writing them, so the file is left alone. The state set
  // here makes later settings changes fail.
  if (load.source == StartupSource::RecoveryRequired) {
    slot.state = PreferencesSlotState::RecoveryRequired;
    slot.persisted_revision.reset();
    slot.pending_error = load.read_error.value_or("Preferences load blocked");
    held.settings_recovery = load.recovery;
    return default_settings();
  }
  if (load.source == StartupSource::Loaded) {
    VX_TRY(mark_preferences_slot_clean(held, PreferencesSlotId::Settings));
  } else {
    slot.state = PreferencesSlotState::Provisional;
  }
  Settings settings = std::move(load.settings);
  bool changed = normalize_loaded_settings(settings, pictures);
  // Settings that were migrated, or altered by normalization, no longer match the file, so they
  // are saved as revision 1.
  if (load.source == StartupSource::Migrated || changed) {
    VX_ASSIGN_OR_RETURN(auto next, next_preferences_revision(held, PreferencesSlotId::Settings));
    slot.revision = next.first;
    held.global_revision = next.second;
    Status saved = path.ok() ? save_preferences_file(*path, settings) : Status(path.error());
    // A failed save does not fail startup: the settings are still returned, and the slot keeps the
    // error with its revision ahead of the persisted one.
    if (!saved.ok()) {
      slot.pending_error = std::move(saved).error().message;
    } else {
      VX_TRY(mark_preferences_slot_clean(held, PreferencesSlotId::Settings));
    }
  }
  return settings;
}

Result<Settings> load_startup_settings(PreferencesState& held) {
  std::optional<std::filesystem::path> pictures = pictures_dir();
  Result<std::filesystem::path> path = settings_path();
  SettingsStartupLoad load = load_settings_with_legacy_fallback(read_settings_file(path), legacy_settings_path());
  return preferences_settings_startup(held, std::move(load), pictures, path);
}

}  // namespace vexlo::settings
