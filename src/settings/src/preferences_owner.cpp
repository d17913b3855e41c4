/*
 * Ties the preference documents to update safety, so that changes run under leases and an update
 * can be prepared against a known revision. An owner is registered first; prepare then writes both
 * documents strictly, and prepare_close requires the Saved phase before it hands out a hold on the
 * files and the lock. The coordinator lock protects the revisions throughout, and the global
 * revision is what the owner reports to update safety. Failures are turned into preference errors
 * whose text is also kept in the slot concerned.
 */
#include "vexlo/settings/preferences_owner.h"

#include <unistd.h>

#include <chrono>

#include "vexlo/update_safety/guarded_step.h"
#include "vexlo/core/error_text.h"

namespace vexlo::settings {
namespace {

namespace us = update_safety;

constexpr std::uint8_t kSettingsDocumentKind = 0;
constexpr std::uint8_t kUsageDocumentKind = 1;

Error text_error(std::string text) { return make_error(kPreferencesError, std::move(text)); }
Error safety_error(const Error& e) {
  return text_error(us::preferences_update_safety_message(e));
}

us::CallerIdentity preferences_caller() { return us::CallerIdentity::native(us::NativeComponent::Preferences); }

// Writes under a witnessed lease; a failure's message is the text the slot keeps.
Status leased_write(us::UpdateSafety& safety, const us::OwnedResource& doc, const char* label,
                    const std::filesystem::path& target, const std::string& bytes) {
  auto lease = safety.begin_witnessed_update_lease(std::nullopt, doc, label);
  if (!lease.ok()) return make_error(kPreferencesError, us::preferences_update_safety_message(lease.error()));
  us::UpdateLease held = std::move(lease).value();
  // On a failed start, dropping `held` abandons it.
  if (auto started = us::run_under_update_lease(held); !started.ok())
    return make_error(kPreferencesError, us::preferences_update_safety_message(started.error()));
  // A failed write does not return at once, because the lease has to be finished with the outcome
  // in either case.
  Status written = durable_write_file(target, bytes);
  us::GuardedStepOutcome outcome = us::GuardedStepOutcome::success();
  if (!written.ok()) {
    const DurableWriteFailure f = durable_write_failure_of(written.error());
    std::optional<us::GuardedStepCleanup> cleanup;
    // A leftover file from the failed write is passed on with its path and error, so the outcome
    // describes it too.
    if (f.residual) cleanup = us::GuardedStepCleanup{f.residual->path.string(), f.residual->error};
    outcome = us::GuardedStepOutcome::failure(f.source, std::move(cleanup));
  }
  auto finished = us::finish_guarded_step(std::move(held), std::move(outcome));
  // The code separates two cases for commit_settings_change: if the bytes were written and only
  // finishing failed, memory is still updated to match the file; otherwise the change is dropped.
  if (!finished.ok())
    return make_error(written.ok() ? kPreferencesWrittenUnconfirmed : kPreferencesError,
                      text_of_error(finished.error()));
  return {};
}

// One document written from memory under a strict preparation save; the
// failure's text is what the slot keeps.
Result<void> strict_write(us::UpdateSafety& safety, const us::SaveWitness& witness, const us::OwnedResource& doc,
                          const std::string& bytes) {
  auto begun = safety.begin_strict_preparation_save(preferences_caller(), witness, doc);
  if (!begun.ok()) return safety_error(begun.error());
  us::UpdateLease held = std::move(begun).value();
  if (auto started = us::run_under_update_lease(held); !started.ok()) return safety_error(started.error());
  // Writes to the path of the registered document, not to one looked up again.
  Status written = durable_write_file(doc.path(), bytes);
  us::GuardedStepOutcome outcome = us::GuardedStepOutcome::success();
  std::optional<std::string> failure;
  if (!written.ok()) {
    const DurableWriteFailure f = durable_write_failure_of(written.error());
    failure = text_of_error(f.source);
    std::optional<us::GuardedStepCleanup> cleanup;
    if (f.residual) cleanup = us::GuardedStepCleanup{f.residual->path.string(), f.residual->error};
    outcome = us::GuardedStepOutcome::failure(f.source, std::move(cleanup));
  }
  // Finishing comes before the write's own failure is returned, so an error from finishing takes
  // precedence over it.
  VX_TRY(us::finish_guarded_step(std::move(held), std::move(outcome)));
  if (failure) return text_error(std::move(*failure));
  return {};
}

}  // namespace

// Saves both documents for one update request and acknowledges readiness only when both succeeded.
// The lock is held to the end, so no change made under it can fall between the two writes.
// Revisions are not advanced, since the content in memory stays the same.
Result<void> PreferencesUpdateOwner::prepare(PreferenceDocuments& docs, const us::PreparationParticipant& request) {
  if (!(request.owner == owner_)) return text_error("Wrong native preferences owner");
  auto guard = coordinator_->lock_settings();
  if (!guard.ok()) return text_error(guard.error().message);
  PreferencesState& held = **guard;
  const us::SaveWitness witness{request.owner, request.operation, request.revision};
  // Reports the failure to update safety and returns the text. The result of the report is ignored
  // so that the first cause reaches the caller. The two returns above do not report.
  auto failed = [&](std::string text) -> Result<void> {
    (void)safety_.report_owner_save_failure(preferences_caller(), witness);
    return text_error(std::move(text));
  };
  // A request made at revision 7 is refused if a change has since moved the global revision to 8.
  if (request.revision != held.global_revision) return failed("Preferences changed during preparation");
  // Both slots are tested before the first write, so an unverified usage slot also keeps the
  // settings file from being rewritten.
  for (PreferencesSlotId id : {PreferencesSlotId::Settings, PreferencesSlotId::UsageStatistics})
    if (auto verified = require_verified_preferences_load(held, id); !verified.ok())
      return failed(verified.error().message);

  auto settings_text = settings_file_text(docs.snapshot_settings());
  Result<void> settings_saved = settings_text.ok() ? strict_write(safety_, witness, settings_doc_, *settings_text)
                                                   : Result<void>(text_error(settings_text.error().message));
  if (!settings_saved.ok()) {
    // After a failed strict save the file can no longer be taken to hold this revision. Without a
    // persisted revision, prepare_close refuses.
    held.settings.persisted_revision.reset();
    held.settings.pending_error = text_of_error(settings_saved.error());
    return failed(text_of_error(settings_saved.error()));
  }
  (void)mark_preferences_slot_clean(held, PreferencesSlotId::Settings);

  if (auto verified = require_verified_preferences_load(held, PreferencesSlotId::UsageStatistics); !verified.ok())
    return failed(verified.error().message);
  auto usage_saved =
      strict_write(safety_, witness, usage_doc_, write_usage_statistics_state_json(docs.snapshot_usage_statistics()));
  // The settings slot stays clean here, because its file was already written.
  if (!usage_saved.ok()) {
    held.usage_statistics.persisted_revision.reset();
    held.usage_statistics.pending_error = text_of_error(usage_saved.error());
    return failed(text_of_error(usage_saved.error()));
  }
  (void)mark_preferences_slot_clean(held, PreferencesSlotId::UsageStatistics);

  if (auto ready = safety_.acknowledge_owner_ready(preferences_caller(), witness); !ready.ok())
    return safety_error(ready.error());
  return {};
}

// Checks that what was strictly saved is still what memory and the files hold, then returns an
// object that keeps the lock and both files open. The work sits in a lambda so that every failure
// passes the single cancellation at the end.
Result<std::unique_ptr<PreferencesCloseHold>> PreferencesUpdateOwner::prepare_close(
    PreferenceDocuments& docs, const us::PreparationParticipant& request) {
  const std::uint64_t operation = request.operation;
  auto outcome = [&]() -> Result<std::unique_ptr<PreferencesCloseHold>> {
    if (!(request.owner == owner_)) return text_error("Wrong native preferences owner");
    // Enforces the deadline before reading the phase, so an expired preparation is not accepted on
    // a phase read too early. It runs twice, with a different message for each point.
    auto saved_phase = [&](const char* not_saved) -> Result<void> {
      if (auto enforced = safety_.enforce_preparation_deadline(operation); !enforced.ok())
        return safety_error(enforced.error());
      auto phase = safety_.snapshot_update_phase();
      if (!phase.ok()) return safety_error(phase.error());
      if (!phase->is(us::UpdatePhase::Name::Saved, operation)) return text_error(not_saved);
      return {};
    };
    VX_TRY(saved_phase("Preferences update preparation is not ready"));
    auto guard = coordinator_->lock_settings();
    if (!guard.ok()) return text_error(guard.error().message);
    PreferencesState& held = **guard;
    // A settings change kept only in memory after the save is caught here: revision 6 against
    // persisted revision 5.
    if (held.global_revision != request.revision || !held.settings.persisted_revision ||
        *held.settings.persisted_revision != held.settings.revision || !held.usage_statistics.persisted_revision ||
        *held.usage_statistics.persisted_revision != held.usage_statistics.revision)
      return text_error("Preferences changed after strict save");
    for (PreferencesSlotId id : {PreferencesSlotId::Settings, PreferencesSlotId::UsageStatistics})
      if (auto verified = require_verified_preferences_load(held, id); !verified.ok())
        return text_error(verified.error().message);
    // These bytes become the expected file content, which check() compares with both memory and
    // the files.
    auto settings_text = settings_file_text(docs.snapshot_settings());
    if (!settings_text.ok()) return text_error("Preferences settings snapshot unavailable");
    // The descriptor starts at -1, which the hold's destructor takes as not open.
    PreferencesCloseHold::HeldFile settings{settings_doc_.path(), -1, *settings_text};
    PreferencesCloseHold::HeldFile usage{usage_doc_.path(), -1,
                                         write_usage_statistics_state_json(docs.snapshot_usage_statistics())};
    auto settings_fd = open_held_file(settings.path);
    if (!settings_fd.ok()) return text_error("Hold saved settings file: " + text_of_error(settings_fd.error()));
    settings.fd = *settings_fd;
    auto usage_fd = open_held_file(usage.path);
    // No hold exists yet to close the first descriptor, so it is closed by hand on this path.
    if (!usage_fd.ok()) {
      ::close(settings.fd);
      return text_error("Hold saved usage file: " + text_of_error(usage_fd.error()));
    }
    usage.fd = *usage_fd;
    // From here the hold owns the lock and both descriptors, so the returns below need no cleanup
    // of their own.
    std::unique_ptr<PreferencesCloseHold> hold(
        new PreferencesCloseHold(std::move(*guard), {safety_, request, &docs}, std::move(settings), std::move(usage)));
    VX_TRY(hold->check());
    // Asked again because taking the lock and reading the files took time, during which the
    // deadline may have passed or the phase changed.
    VX_TRY(saved_phase("Preferences update preparation changed"));
    return hold;
  }();
  // By now the lambda's locals are gone, so the lock is released and the files are closed before
  // the preparation is cancelled.
  if (!outcome.ok()) (void)safety_.cancel_update_preparation(operation);
  return outcome;
}

// The lock is held across the registration, so the revision given to update safety is still the
// current one when the owner is created.
Result<std::shared_ptr<PreferencesUpdateOwner>> PreferencesUpdateOwner::register_owner(
    std::shared_ptr<PreferencesCoordinator> coordinator, us::UpdateSafety safety, std::string settings_file,
    std::string usage_file) {
  VX_ASSIGN_OR_RETURN(auto guard, coordinator->lock_settings());
  PreferencesSnapshot snapshot = snapshot_preferences(*guard);
  // All three are tested, since a slot revision could be out of range while the global one is not.
  if (snapshot.settings.revision > kMaxCoordinatorRevision || snapshot.usage_statistics.revision > kMaxCoordinatorRevision ||
      snapshot.global_revision > kMaxCoordinatorRevision)
    return text_error("Preferences revision exceeds native coordinator range");
  us::OwnedResource settings_doc(std::move(settings_file), kSettingsDocumentKind);
  us::OwnedResource usage_doc(std::move(usage_file), kUsageDocumentKind);
  auto owner = safety.register_update_owner(preferences_caller(), std::nullopt, snapshot.global_revision,
                                            {settings_doc, usage_doc});
  if (!owner.ok()) return safety_error(owner.error());
  return std::shared_ptr<PreferencesUpdateOwner>(new PreferencesUpdateOwner(
      std::move(coordinator), std::move(safety), std::move(settings_doc), std::move(usage_doc), std::move(owner).value()));
}

// Takes an outer lease for the whole change, then the coordinator lock, and inside them a second
// lease for the file write.
Status PreferencesUpdateOwner::patch(PreferenceDocuments& docs, const SettingsChange& change, PersistMode mode) {
  auto outer = safety_.begin_update_lease(us::TaskKind::Sidecar, "preferences mutation");
  if (!outer.ok()) return safety_error(outer.error());
  us::UpdateLease mutation = std::move(outer).value();
  if (auto started = us::run_under_update_lease(mutation); !started.ok()) return safety_error(started.error());

  // The lambda ends the lock's scope, so the lock is released before the outer lease is completed.
  Status result = [&]() -> Status {
    VX_ASSIGN_OR_RETURN(auto guard, coordinator_->lock_settings());
    PreferencesState& held = *guard;
    // The result is kept and not returned at once, because the revision must be recorded even
    // after an error: an unconfirmed write fails but has already advanced it. When nothing
    // changed, the same number is recorded again.
    Status inner = [&]() -> Status {
      VX_ASSIGN_OR_RETURN(auto next, next_preferences_revision_checked(held, PreferencesSlotId::Settings));
      return commit_settings_change(docs, held, next, change, mode, [this](const auto& target, const auto& bytes) {
        return leased_write(safety_, settings_doc_, "preferences persistence", target, bytes);
      });
    }();
    if (auto recorded = safety_.record_owner_revision(preferences_caller(), owner_, held.global_revision); !recorded.ok())
      return safety_error(recorded.error());
    return inner;
  }();

  // Runs for a refused change as well, so the lease does not stay open. An error here replaces the
  // result of the change.
  if (auto completed = us::complete_update_lease(std::move(mutation), true); !completed.ok())
    return safety_error(completed.error());
  return result;
}

// Counts one completion in memory and then tries to write it. The early returns set only the text,
// and they come before memory is touched, so the count is not taken.
PreferencesUpdateOwner::UsageResult PreferencesUpdateOwner::complete_usage(PreferenceDocuments& docs, UsageCount count,
                                                                           std::uint64_t duration_ms) {
  UsageResult result;
  auto guard = coordinator_->lock_settings();
  if (!guard.ok()) {
    result.text = guard.error().message;
    return result;
  }
  PreferencesState& held = **guard;
  // Stricter than the unguarded version, which refuses only a slot in recovery: here an unloaded
  // slot is refused too.
  if (auto verified = require_verified_preferences_load(held, PreferencesSlotId::UsageStatistics); !verified.ok()) {
    result.text = verified.error().message;
    return result;
  }
  auto next = next_preferences_revision_checked(held, PreferencesSlotId::UsageStatistics);
  if (!next.ok()) {
    result.text = next.error().message;
    return result;
  }
  UsageStatisticsState usage = docs.snapshot_usage_statistics();
  apply_usage_count(usage, count, duration_ms, std::chrono::system_clock::now());
  // The new revision is recorded before memory changes. The count so far exists only in the local
  // copy, so a refusal here leaves the document and both revisions as they were.
  if (auto recorded = safety_.record_owner_revision(preferences_caller(), owner_, next->second); !recorded.ok()) {
    result.text = us::preferences_update_safety_message(recorded.error());
    return result;
  }
  {
    std::lock_guard<std::mutex> lock(docs.usage_mutex);
    docs.usage = usage;
  }
  held.usage_statistics.revision = next->first;
  held.global_revision = next->second;

  Status written = write_at_path(usage_statistics_path(), write_usage_statistics_state_json(usage),
                                 [this](const auto& target, const auto& bytes) {
                                   return leased_write(safety_, usage_doc_, "native completion usage persistence",
                                                       target, bytes);
                                 });
  // The count and its revision stay in memory, so the caller learns that it was counted but not
  // saved. The slot remains behind until a later write succeeds.
  if (!written.ok()) {
    held.usage_statistics.pending_error = written.error().message;
    result.outcome = UsageOutcome::CountedWithError;
    result.text = written.error().message;
    return result;
  }
  (void)mark_preferences_slot_clean(held, PreferencesSlotId::UsageStatistics);
  result.outcome = UsageOutcome::CountedAndWritten;
  return result;
}

// Runs the given save inside an outer lease. The coordinator lock is not taken here, so a save
// that touches slot state has to take it itself.
Status PreferencesUpdateOwner::run_guarded_save(const std::function<Status()>& save) {
  auto outer = safety_.begin_update_lease(us::TaskKind::Sidecar, "preferences mutation");
  if (!outer.ok()) return safety_error(outer.error());
  us::UpdateLease lease = std::move(outer).value();
  if (auto started = us::run_under_update_lease(lease); !started.ok()) return safety_error(started.error());
  // Kept until the lease is completed, so a failed save still closes the lease before its error is
  // returned.
  Status result = save();
  if (auto completed = us::complete_update_lease(std::move(lease), true); !completed.ok())
    return safety_error(completed.error());
  return result;
}

}  // namespace vexlo::settings
