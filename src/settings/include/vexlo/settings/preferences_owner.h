#pragma once
// The update-safety owner of the two preference documents. Once registered,
// every change of settings.json and usage-statistics.json runs under update
// leases and reports its revision, so an update is prepared only when no
// preference write is half done.

#include <memory>
#include <string>

#include "vexlo/settings/preference_writes.h"
#include "vexlo/settings/preferences_close_hold.h"
#include "vexlo/update_safety/update_safety.h"

namespace vexlo::settings {

class PreferencesUpdateOwner {
 public:
  // Registers with update safety under the settings lock; the two paths are
  // the documents' files (settings first).
  static Result<std::shared_ptr<PreferencesUpdateOwner>> register_owner(
      std::shared_ptr<PreferencesCoordinator> coordinator, update_safety::UpdateSafety safety,
      std::string settings_file, std::string usage_file);

  // A settings change under a "preferences mutation" lease, the file write
  // under a "preferences persistence" lease.
  Status patch(PreferenceDocuments& docs, const SettingsChange& change, PersistMode mode);

  enum class UsageOutcome { Refused, CountedWithError, CountedAndWritten };
  struct UsageResult {
    UsageOutcome outcome = UsageOutcome::Refused;
    std::string text;
  };
  UsageResult complete_usage(PreferenceDocuments& docs, UsageCount count, std::uint64_t duration_ms);

  // Runs `save` (the whole save of the settings page) inside an outer lease.
  Status run_guarded_save(const std::function<Status()>& save);

  // The strict save an update preparation asks for: both files written
  // from memory under strict preparation saves, then acknowledged. A failure
  // after the owner check is reported to the preparation, which aborts.
  Result<void> prepare(PreferenceDocuments& docs, const update_safety::PreparationParticipant& request);

  // The hold that keeps both files as the strict save of the saved
  // preparation `request` left them until it is dropped (see
  // PreferencesCloseHold). Every failure cancels the preparation.
  Result<std::unique_ptr<PreferencesCloseHold>> prepare_close(PreferenceDocuments& docs,
                                                              const update_safety::PreparationParticipant& request);

  const update_safety::OwnerIdentity& identity() const { return owner_; }

 private:
  PreferencesUpdateOwner(std::shared_ptr<PreferencesCoordinator> coordinator, update_safety::UpdateSafety safety,
                         update_safety::OwnedResource settings_doc, update_safety::OwnedResource usage_doc,
                         update_safety::OwnerIdentity owner)
      : coordinator_(std::move(coordinator)), safety_(std::move(safety)), settings_doc_(std::move(settings_doc)),
        usage_doc_(std::move(usage_doc)), owner_(std::move(owner)) {}

  std::shared_ptr<PreferencesCoordinator> coordinator_;
  update_safety::UpdateSafety safety_;
  update_safety::OwnedResource settings_doc_;
  update_safety::OwnedResource usage_doc_;
  update_safety::OwnerIdentity owner_;
};

}  // namespace vexlo::settings
