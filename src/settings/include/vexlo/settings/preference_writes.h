#pragma once
// The in-memory preference documents and the write paths that change them:
// apply a change to a copy, count it in the coordinator, write the file, and
// only then let the copy become the document everyone reads.

#include <functional>
#include <memory>
#include <mutex>

#include "vexlo/settings/preferences.h"
#include "vexlo/settings/usage_statistics.h"

namespace vexlo::settings {

// The settings and usage documents of the running program. Lock order: the
// coordinator's settings lock first, then one of these two mutexes, each held
// only to copy or to replace.
struct PreferenceDocuments {
  std::shared_ptr<PreferencesCoordinator> coordinator = std::make_shared<PreferencesCoordinator>();

  mutable std::mutex settings_mutex;
  Settings settings = default_settings();

  mutable std::mutex usage_mutex;
  UsageStatisticsState usage;

  Settings snapshot_settings() const {
    std::lock_guard<std::mutex> lock(settings_mutex);
    return settings;
  }
  UsageStatisticsState snapshot_usage_statistics() const {
    std::lock_guard<std::mutex> lock(usage_mutex);
    return usage;
  }
  void replace_app_settings(Settings next) {
    std::lock_guard<std::mutex> lock(settings_mutex);
    settings = std::move(next);
  }
};

// A change: from a copy of the current settings to the changed copy, or a
// text that refuses the change.
using SettingsChange = std::function<Result<Settings>(Settings)>;

enum class PersistMode { Write, MemoryOnly };

// Without an update-safety owner: the coordinator's bookkeeping alone.
Status patch_settings_unguarded(PreferenceDocuments& docs, const SettingsChange& change, PersistMode mode);
Status complete_usage_unguarded(PreferenceDocuments& docs, UsageCount count, std::uint64_t duration_ms);

// Writes a document's bytes to its file; a failure's message is the text the
// slot keeps. A failure with the code below means the bytes did reach the file
// and only what came after (the end of the write's update lease) was refused.
inline constexpr const char* kPreferencesWrittenUnconfirmed = "PREFERENCES_WRITTEN_UNCONFIRMED";
using DocumentWrite = std::function<Status(const std::filesystem::path&, const std::string&)>;
Status write_document_directly(const std::filesystem::path& target, const std::string& bytes);

// The shared body of every settings change once the settings lock is held
// and the revision pair `next` taken: apply the change to a copy, write it
// (unless memory-only), and only then let the copy become the document and
// the revisions move on. A failed write leaves memory and revisions as they
// were and its text in the slot. A write that reached the file but was
// refused afterwards still makes the copy the document, so memory never
// falls behind the file (a later save would write the old section back);
// the refusal is the reply.
Status commit_settings_change(PreferenceDocuments& docs, PreferencesState& held,
                              std::pair<std::uint64_t, std::uint64_t> next, const SettingsChange& change,
                              PersistMode mode, const DocumentWrite& write);

// Writes to the document's file, or fails with the failure to resolve its path.
Status write_at_path(const Result<std::filesystem::path>& path, const std::string& bytes, const DocumentWrite& write);

// "Preferences load blocked" and the two hold texts shared by the steps.
inline constexpr const char* kPreferencesLoadBlocked = "Preferences load blocked";

}  // namespace vexlo::settings
