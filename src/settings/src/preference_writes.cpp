/*
 * Applies one change to the settings or the usage statistics, in memory and on disk, while the
 * coordinator lock is held. The next revisions are worked out before anything changes, and a slot
 * is marked clean only after its file was written. Settings go to the file first and to memory
 * second; usage counts go the other way round.
 */
#include "vexlo/settings/preference_writes.h"

#include <chrono>

namespace vexlo::settings {
namespace {

Error text_error(std::string text) { return make_error(kPreferencesError, std::move(text)); }

}  // namespace

Status write_document_directly(const std::filesystem::path& target, const std::string& bytes) {
  return durable_write_file_message(target, bytes);
}

// A path that could not be resolved comes back as the write's own error, so callers handle both
// failures in one branch.
Status write_at_path(const Result<std::filesystem::path>& path, const std::string& bytes, const DocumentWrite& write) {
  VX_TRY(path);
  return write(*path, bytes);
}

// The caller must hold the coordinator lock and have computed `next` from this same `held`. The
// writer is a parameter so that the same steps serve direct and leased writes.
Status commit_settings_change(PreferenceDocuments& docs, PreferencesState& held,
                              std::pair<std::uint64_t, std::uint64_t> next, const SettingsChange& change,
                              PersistMode mode, const DocumentWrite& write) {
  VX_ASSIGN_OR_RETURN(Settings changed, change(docs.snapshot_settings()));
  // Stays a success unless the bytes were written but the write could not be confirmed. In that
  // case memory still has to follow the file, and the error is returned only at the end.
  Status refused_after_write;
  if (mode == PersistMode::Write) {
    // Refused before anything is written: the slot and the file stay as they were.
    VX_ASSIGN_OR_RETURN(std::string text, settings_file_text(changed));
    if (Status written = write_at_path(settings_path(), text, write); !written.ok()) {
      // Any other failure leaves memory and both revisions as they were, and only the pending
      // error records it.
      if (written.error().code != kPreferencesWrittenUnconfirmed) {
        held.settings.pending_error = written.error().message;
        return text_error(written.error().message);
      }
      refused_after_write = text_error(written.error().message);
    }
  }
  docs.replace_app_settings(std::move(changed));
  held.settings.revision = next.first;
  held.global_revision = next.second;
  // The slot is not marked clean, so its revision runs ahead of the persisted one: from 4 and 4 to
  // 5 and 4.
  if (mode == PersistMode::MemoryOnly) return {};
  VX_TRY(mark_preferences_slot_clean(held, PreferencesSlotId::Settings));
  return refused_after_write;
}

Status patch_settings_unguarded(PreferenceDocuments& docs, const SettingsChange& change, PersistMode mode) {
  VX_ASSIGN_OR_RETURN(auto guard, docs.coordinator->lock_settings());
  PreferencesState& held = *guard;
  if (held.settings.state == PreferencesSlotState::RecoveryRequired)
    return text_error("Preferences load requires explicit recovery");
  VX_ASSIGN_OR_RETURN(auto next, next_preferences_revision(held, PreferencesSlotId::Settings));
  return commit_settings_change(docs, held, next, change, mode, write_document_directly);
}

Status complete_usage_unguarded(PreferenceDocuments& docs, UsageCount count, std::uint64_t duration_ms) {
  VX_ASSIGN_OR_RETURN(auto guard, docs.coordinator->lock_settings());
  PreferencesState& held = *guard;
  if (held.usage_statistics.state == PreferencesSlotState::RecoveryRequired)
    return text_error("Preferences load requires explicit recovery");
  VX_ASSIGN_OR_RETURN(auto next, next_preferences_revision(held, PreferencesSlotId::UsageStatistics));
  UsageStatisticsState usage = docs.snapshot_usage_statistics();
  apply_usage_count(usage, count, duration_ms, std::chrono::system_clock::now());
  {
    // Held for the assignment only, so the file write below does not keep this mutex locked.
    std::lock_guard<std::mutex> lock(docs.usage_mutex);
    docs.usage = usage;
  }
  held.usage_statistics.revision = next.first;
  held.global_revision = next.second;
  // The count stays in memory even when the write fails: the next successful
  // write carries every count made so far.
  if (auto written = write_at_path(usage_statistics_path(), write_usage_statistics_state_json(usage),
                                   write_document_directly);
      !written.ok()) {
    held.usage_statistics.pending_error = written.error().message;
    return text_error(written.error().message);
  }
  return mark_preferences_slot_clean(held, PreferencesSlotId::UsageStatistics);
}

}  // namespace vexlo::settings
