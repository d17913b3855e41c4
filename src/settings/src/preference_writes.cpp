#include "vexlo/settings/preference_writes.h"

#include <chrono>

namespace vexlo::settings {
namespace {

Error text_error(std::string text) { return make_error(kPreferencesError, std::move(text)); }

std::optional<std::string> write_settings_at_path(const PathOrError& path, const Settings& settings) {
  if (const auto* failure = std::get_if<std::string>(&path)) return *failure;
  return save_preferences_file(std::get<std::filesystem::path>(path), settings);
}

std::optional<std::string> write_usage_statistics_at_path(const PathOrError& path, const UsageStatisticsState& usage) {
  if (const auto* failure = std::get_if<std::string>(&path)) return *failure;
  auto result = persist_usage_statistics_file(std::get<std::filesystem::path>(path), usage);
  if (result.ok()) return std::nullopt;
  return durable_write_failure_message(result.failure());
}

}  // namespace

Status patch_settings_unguarded(PreferenceDocuments& docs, const SettingsChange& change, PersistMode mode) {
  VX_ASSIGN_OR_RETURN(auto guard, docs.coordinator->lock_settings());
  PreferencesState& held = *guard;
  if (held.settings.state == PreferencesSlotState::RecoveryRequired)
    return text_error("Preferences load requires explicit recovery");
  VX_ASSIGN_OR_RETURN(auto next, next_preferences_revision(held, PreferencesSlotId::Settings));
  VX_ASSIGN_OR_RETURN(Settings changed, change(docs.snapshot_settings()));
  if (mode == PersistMode::MemoryOnly) {
    docs.replace_app_settings(std::move(changed));
    held.settings.revision = next.first;
    held.global_revision = next.second;
    return {};
  }
  if (auto failure = write_settings_at_path(settings_path(), changed)) {
    held.settings.pending_error = *failure;
    return text_error(*failure);
  }
  docs.replace_app_settings(std::move(changed));
  held.settings.revision = next.first;
  held.global_revision = next.second;
  return mark_preferences_slot_clean(held, PreferencesSlotId::Settings);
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
    std::lock_guard<std::mutex> lock(docs.usage_mutex);
    docs.usage = usage;
  }
  held.usage_statistics.revision = next.first;
  held.global_revision = next.second;
  // The count stays in memory even when the write fails: the next successful
  // write carries every count made so far.
  if (auto failure = write_usage_statistics_at_path(usage_statistics_path(), usage)) {
    held.usage_statistics.pending_error = *failure;
    return text_error(*failure);
  }
  return mark_preferences_slot_clean(held, PreferencesSlotId::UsageStatistics);
}

}  // namespace vexlo::settings
