#pragma once
// Where the settings document lives and how it is read at start-up and
// written afterwards. The roaming folder is $XDG_CONFIG_HOME/vexlo; the older
// edition kept its settings in a sibling folder, read once when ours is absent.

#include <filesystem>
#include <optional>
#include <string>

#include "vexlo/core/durable_write.h"
#include "vexlo/core/result.h"
#include "vexlo/settings/preferences_recovery.h"
#include "vexlo/settings/settings_document.h"

namespace vexlo::settings {

// settings.json is a few kilobytes; a file far beyond that is not ours.
inline constexpr std::uint64_t kSettingsFileLimit = 1024 * 1024;
// Error code of a settings document too large to be read back.
inline constexpr const char* kSettingsTooLarge = "SETTINGS_TOO_LARGE";
// Folder name of the older edition under the roaming configuration folder.
inline constexpr const char* kLegacyAppFolder = "morvanik";

// Where the document lives; kAppDataUnavailable when no folder can be derived.
Result<std::filesystem::path> settings_path();
Result<std::filesystem::path> legacy_settings_path();

enum class StartupSource { Loaded = 0, Migrated = 1, Defaults = 2, RecoveryRequired = 3 };
const char* startup_source_name(StartupSource source);  // "loaded", "migrated", "defaults", "recovery-required"

struct SettingsStartupLoad {
  Settings settings;
  std::optional<std::string> read_error;  // present exactly for RecoveryRequired
  std::optional<PreferencesRecovery> recovery;  // likewise: which file, and why
  StartupSource source = StartupSource::Defaults;
};

inline constexpr const char* kStoreFileMissing = "STORE_FILE_MISSING";
// The bytes of a store file; kStoreFileMissing when it does not exist.
Result<std::string> read_store_bytes(const std::filesystem::path& path, std::uint64_t limit);

// A preferences document that could not be read: an error whose code is
// kStoreFileMissing, kStoreNotJson, kStoreWrongContent or the read's own,
// with the file it concerns as its detail (none when its path is unknown).
struct StoreReadFile {
  std::string path;
  bool operator==(const StoreReadFile&) const = default;
};

inline Error store_read_failure(Error error, std::string file) {
  error.detail = ErrorDetail::of(StoreReadFile{std::move(file)});
  return error;
}

// True for a read whose file (or a folder on its way) does not exist.
inline bool is_store_file_missing(const Error& failure) { return failure.code == kStoreFileMissing; }
// Which file, why, and the read's own text, for the recovery notice.
inline PreferencesRecovery store_read_recovery(const Error& failure) {
  const StoreReadFile* file = detail_of<StoreReadFile>(failure);
  return PreferencesRecovery{file ? file->path : std::string(), recovery_cause(failure.code), failure.message};
}

// Reads one preferences document; see store_read_failure for its failures.
template <class T>
Result<T> read_store_file(const Result<std::filesystem::path>& path, std::uint64_t limit) {
  VX_TRY(path);
  std::string file = path->string();
  auto bytes = read_store_bytes(*path, limit);
  if (!bytes.ok()) return store_read_failure(std::move(bytes).error(), std::move(file));
  // Not JSON at all and JSON of the wrong shape are told apart: the user
  // repairs them differently.
  auto node = json::parse_document(*bytes);
  if (!node.ok()) return store_read_failure(make_error(kStoreNotJson, node.error().message), std::move(file));
  T record{};
  using json::read_field;  // and the document's own reader, found with its type
  if (Status read = read_field(*node, record); !read.ok())
    return store_read_failure(make_error(kStoreWrongContent, read.error().message), std::move(file));
  return record;
}

Result<Settings> read_settings_file(const Result<std::filesystem::path>& path);
SettingsStartupLoad load_settings_with_legacy_fallback(Result<Settings> read,
                                                      const Result<std::filesystem::path>& legacy_path);

// The file's text of `settings`, or, when that text is larger than start-up
// reads (kSettingsFileLimit), the refusal in the settings' own interface
// language: a file start-up cannot read would lock the user out of every
// later save.
Result<std::string> settings_file_text(const Settings& settings);

Status persist_preferences_file(const std::filesystem::path& target, const Settings& settings);
// The durable writer's one-line failure text under kDurableWriteFailed.
Status save_preferences_file(const std::filesystem::path& target, const Settings& settings);

// The user's Pictures folder from the XDG user-dirs file, or $HOME/Pictures.
std::optional<std::filesystem::path> pictures_dir();
// The user's Videos folder likewise, or $HOME/Videos.
std::optional<std::filesystem::path> videos_dir();
// Where recordings go: the `directory` setting trimmed when it is not blank,
// else the user's Videos folder joined with "Vexlo".
Result<std::filesystem::path> resolve_video_directory(const VideoSettings& video);

// Start-up repairs of values older versions left behind; true when anything
// changed (the caller then writes the document back).
bool normalize_loaded_settings(Settings& settings, const std::optional<std::filesystem::path>& pictures);

}  // namespace vexlo::settings
