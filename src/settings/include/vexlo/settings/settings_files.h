#pragma once
// Where the settings document lives and how it is read at start-up and
// written afterwards. The roaming folder is $XDG_CONFIG_HOME/vexlo; the older
// edition kept its settings in a sibling folder, read once when ours is absent.

#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include "vexlo/core/durable_write.h"
#include "vexlo/core/result.h"
#include "vexlo/settings/preferences_recovery.h"
#include "vexlo/settings/settings_document.h"

namespace vexlo::settings {

// settings.json is a few kilobytes; a file far beyond that is not ours.
inline constexpr std::uint64_t kSettingsFileLimit = 1024 * 1024;
// Folder name of the older edition under the roaming configuration folder.
inline constexpr const char* kLegacyAppFolder = "morvanik";

// A path, or the text of the failure to resolve one.
using PathOrError = std::variant<std::filesystem::path, std::string>;

PathOrError settings_path();
PathOrError legacy_settings_path();

template <class T>
struct StoreReadOutcome {
  enum class Kind { Loaded, Missing, Failed };
  Kind kind = Kind::Missing;
  T document{};
  std::string error;       // Failed only
  std::string error_code;  // Failed only: the read's code, kStoreNotJson or kStoreWrongContent
  std::string file;        // Failed only: the file that failed; empty when its path is unknown
};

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

// Reads one preferences document: a path failure or an unreadable or invalid
// file is Failed with its text; a file (or a folder on its way) that does not
// exist is Missing.
template <class T>
StoreReadOutcome<T> read_store_file(const PathOrError& path, std::uint64_t limit) {
  using Kind = typename StoreReadOutcome<T>::Kind;
  StoreReadOutcome<T> out;
  if (const auto* failure = std::get_if<std::string>(&path)) {
    out.kind = Kind::Failed;
    out.error = *failure;
    return out;
  }
  out.file = std::get<std::filesystem::path>(path).string();
  auto bytes = read_store_bytes(std::get<std::filesystem::path>(path), limit);
  if (!bytes.ok()) {
    out.kind = bytes.error().code == kStoreFileMissing ? Kind::Missing : Kind::Failed;
    out.error = bytes.error().message;
    out.error_code = bytes.error().code;
    return out;
  }
  // Not JSON at all and JSON of the wrong shape are told apart: the user
  // repairs them differently.
  auto node = json::parse_document(*bytes);
  if (!node.ok()) {
    out.kind = Kind::Failed;
    out.error = node.error().message;
    out.error_code = kStoreNotJson;
    return out;
  }
  T record{};
  using json::read_field;  // and the document's own reader, found with its type
  if (Status read = read_field(*node, record); !read.ok()) {
    out.kind = Kind::Failed;
    out.error = read.error().message;
    out.error_code = kStoreWrongContent;
    return out;
  }
  out.kind = Kind::Loaded;
  out.document = std::move(record);
  return out;
}

StoreReadOutcome<Settings> read_settings_file(const PathOrError& path);
SettingsStartupLoad load_settings_with_legacy_fallback(StoreReadOutcome<Settings> outcome,
                                                      const PathOrError& legacy_path);

DurableResult<void> persist_preferences_file(const std::filesystem::path& target, const Settings& settings);
// Nothing on success, else the durable writer's one-line failure text.
std::optional<std::string> save_preferences_file(const std::filesystem::path& target, const Settings& settings);

// The user's Pictures folder from the XDG user-dirs file, or $HOME/Pictures.
std::optional<std::filesystem::path> pictures_dir();

// Start-up repairs of values older versions left behind; true when anything
// changed (the caller then writes the document back).
bool normalize_loaded_settings(Settings& settings, const std::optional<std::filesystem::path>& pictures);

}  // namespace vexlo::settings
