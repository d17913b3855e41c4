#pragma once
// The preferences coordinator: the one lock-guarded record that every writer
// of settings.json and usage-statistics.json goes through. It numbers
// committed changes with revisions, remembers which revision is on disk and
// the last write error, and holds the recovery state that protects a file
// which could not be read from being overwritten until the process ends.

#include <cstdint>
#include <exception>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "vexlo/core/result.h"
#include "vexlo/settings/preferences_recovery.h"
#include "vexlo/settings/settings_files.h"

namespace vexlo::settings {

enum class PreferencesSlotState { Unloaded, Persisted, Provisional, RecoveryRequired };
enum class PreferencesSlotId { Settings = 0, UsageStatistics = 1 };

struct PreferencesSlot {
  std::optional<std::uint64_t> persisted_revision;
  std::optional<std::string> pending_error;
  std::uint64_t revision = 0;
  PreferencesSlotState state = PreferencesSlotState::Unloaded;

  bool dirty() const { return !persisted_revision || *persisted_revision != revision; }
};

struct PreferencesState {
  PreferencesSlot settings;
  PreferencesSlot usage_statistics;
  std::uint64_t global_revision = 0;
  // Why a slot is in the recovery state, for the user; set with that state.
  std::optional<PreferencesRecovery> settings_recovery;
  std::optional<PreferencesRecovery> usage_recovery;

  PreferencesSlot& slot(PreferencesSlotId id) {
    return id == PreferencesSlotId::Settings ? settings : usage_statistics;
  }
};

using PreferencesSnapshot = PreferencesState;

// Error code of every preferences failure; the texts are internal (English).
inline constexpr const char* kPreferencesError = "PREFERENCES";
inline constexpr std::uint64_t kMaxCoordinatorRevision = (1ull << 53) - 1;

class PreferencesCoordinator {
 public:
  // Holds the settings lock. If the holder's scope is left by an exception,
  // the lock is poisoned: nobody can know what the interrupted change did.
  class Guard {
   public:
    Guard(Guard&& other) noexcept
        : owner_(std::exchange(other.owner_, nullptr)), lock_(std::move(other.lock_)),
          exceptions_(other.exceptions_) {}
    Guard(const Guard&) = delete;
    ~Guard() {
      if (owner_ && std::uncaught_exceptions() > exceptions_) owner_->poisoned_ = true;
    }
    PreferencesState* operator->() { return &owner_->state_; }
    PreferencesState& operator*() { return owner_->state_; }

   private:
    friend class PreferencesCoordinator;
    Guard(PreferencesCoordinator* owner, std::unique_lock<std::mutex> lock)
        : owner_(owner), lock_(std::move(lock)), exceptions_(std::uncaught_exceptions()) {}
    PreferencesCoordinator* owner_;
    std::unique_lock<std::mutex> lock_;
    int exceptions_;
  };

  Result<Guard> lock_settings();

 private:
  std::mutex mutex_;
  bool poisoned_ = false;  // guarded by mutex_
  PreferencesState state_;
};

Result<std::pair<std::uint64_t, std::uint64_t>> next_preferences_revision(PreferencesState& held,
                                                                          PreferencesSlotId slot);
Result<std::pair<std::uint64_t, std::uint64_t>> next_preferences_revision_checked(PreferencesState& held,
                                                                                  PreferencesSlotId slot);
Status mark_preferences_slot_clean(PreferencesState& held, PreferencesSlotId slot);
Status require_verified_preferences_load(PreferencesState& held, PreferencesSlotId slot);
inline PreferencesSnapshot snapshot_preferences(PreferencesState& held) { return held; }

// The start-up step of the settings slot: files the outcome of the start-up
// read, repairs old values and writes the document back when it was migrated
// or repaired. Returns the settings this run uses.
Result<Settings> preferences_settings_startup(PreferencesState& held, SettingsStartupLoad load,
                                              const std::optional<std::filesystem::path>& pictures,
                                              const Result<std::filesystem::path>& path);

// Resolves, reads, falls back to the older edition's file, and runs the
// start-up step. Called with the settings lock held.
Result<Settings> load_startup_settings(PreferencesState& held);

}  // namespace vexlo::settings
