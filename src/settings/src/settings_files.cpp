#include "vexlo/settings/settings_files.h"

#include <cstdlib>
#include <fstream>

#include "vexlo/core/app_paths.h"
#include "vexlo/core/bounded_read.h"
#include "vexlo/core/io_error.h"
#include "vexlo/core/text.h"

namespace vexlo::settings {
namespace {

std::optional<std::filesystem::path> config_home() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && *xdg && std::filesystem::path(xdg).is_absolute()) return std::filesystem::path(xdg);
  const char* home = std::getenv("HOME");
  if (home && *home && std::filesystem::path(home).is_absolute()) return std::filesystem::path(home) / ".config";
  return std::nullopt;
}

}  // namespace

PathOrError settings_path() {
  auto dir = roaming_app_data_dir();
  if (!dir.ok()) return dir.error().message;
  return *dir / "settings.json";
}

PathOrError legacy_settings_path() {
  auto home = config_home();
  if (!home) return std::string("The roaming application-data folder cannot be determined");
  return *home / kLegacyAppFolder / "settings.json";
}

const char* startup_source_name(StartupSource source) {
  switch (source) {
    case StartupSource::Loaded: return "loaded";
    case StartupSource::Migrated: return "migrated";
    case StartupSource::Defaults: return "defaults";
    case StartupSource::RecoveryRequired: return "recovery-required";
  }
  return "defaults";
}

Result<std::string> read_store_bytes(const std::filesystem::path& path, std::uint64_t limit) {
  auto bytes = fs::read_file_bounded(path, limit);
  if (!bytes.ok() && (io::is_not_found(bytes.error()) || bytes.error().code == io::kNotADirectory))
    return make_error(kStoreFileMissing, bytes.error().message);
  return bytes;
}

StoreReadOutcome<Settings> read_settings_file(const PathOrError& path) {
  return read_store_file<Settings>(path, kSettingsFileLimit);
}

SettingsStartupLoad load_settings_with_legacy_fallback(StoreReadOutcome<Settings> outcome,
                                                      const PathOrError& legacy_path) {
  using Kind = StoreReadOutcome<Settings>::Kind;
  SettingsStartupLoad load;
  switch (outcome.kind) {
    case Kind::Loaded:
      load.settings = std::move(outcome.document);
      load.source = StartupSource::Loaded;
      return load;
    case Kind::Failed:
      load.settings = default_settings();
      load.recovery = PreferencesRecovery{outcome.file, recovery_cause(outcome.error_code), outcome.error};
      load.read_error = std::move(outcome.error);
      load.source = StartupSource::RecoveryRequired;
      return load;
    case Kind::Missing:
      break;
  }
  StoreReadOutcome<Settings> legacy = read_settings_file(legacy_path);
  switch (legacy.kind) {
    case Kind::Loaded:
      load.settings = std::move(legacy.document);
      load.source = StartupSource::Migrated;
      break;
    case Kind::Missing:
      load.settings = default_settings();
      load.source = StartupSource::Defaults;
      break;
    case Kind::Failed:
      load.settings = default_settings();
      load.recovery = PreferencesRecovery{legacy.file, recovery_cause(legacy.error_code), legacy.error};
      load.read_error = std::move(legacy.error);
      load.source = StartupSource::RecoveryRequired;
      break;
  }
  return load;
}

DurableResult<void> persist_preferences_file(const std::filesystem::path& target, const Settings& settings) {
  return durable_write_file(target, write_settings_json(settings));
}

std::optional<std::string> save_preferences_file(const std::filesystem::path& target, const Settings& settings) {
  auto result = persist_preferences_file(target, settings);
  if (result.ok()) return std::nullopt;
  return durable_write_failure_message(result.failure());
}

std::optional<std::filesystem::path> pictures_dir() {
  const char* home_env = std::getenv("HOME");
  if (!home_env || !*home_env) return std::nullopt;
  std::filesystem::path home(home_env);
  if (auto config = config_home()) {
    // user-dirs.dirs lines look like XDG_PICTURES_DIR="$HOME/Pictures".
    auto text = fs::read_file_bounded(*config / "user-dirs.dirs", 64 * 1024);
    if (text.ok()) {
      std::size_t pos = text->find("XDG_PICTURES_DIR=\"");
      if (pos != std::string::npos) {
        std::size_t start = pos + 18;
        std::size_t end = text->find('"', start);
        if (end != std::string::npos) {
          std::string value = text->substr(start, end - start);
          if (value.rfind("$HOME", 0) == 0) return home / value.substr(value.size() > 5 && value[5] == '/' ? 6 : 5);
          if (!value.empty() && value[0] == '/') return std::filesystem::path(value);
        }
      }
    }
  }
  return home / "Pictures";
}

namespace {

// Paths compare as written on this system: case-sensitive, '/' separators,
// trailing separators ignored.
std::string path_key(std::string_view text) {
  std::string key(text);
  while (key.size() > 1 && key.back() == '/') key.pop_back();
  return key;
}

}  // namespace

bool normalize_loaded_settings(Settings& s, const std::optional<std::filesystem::path>& pictures) {
  bool changed = false;
  if (pictures && !is_blank(s.screenshotDirectory)) {
    std::string old_folder = (*pictures / "Morvanik").string();
    if (path_key(trim_unicode_whitespace(s.screenshotDirectory)) == path_key(old_folder)) {
      s.screenshotDirectory = (*pictures / "Vexlo").string();
      changed = true;
    }
  }
  QuickOverlaySettings& q = s.quickOverlay;
  if (q.positionVersion <= 2) {
    q.positionX.reset();
    q.positionY.reset();
    q.positionVersion = kQuickOverlayPositionVersion;
    changed = true;
  }
  std::vector<std::string> actions;
  for (const std::string& a : q.actions)
    if (a != "recordStop" && a != "recordPause") actions.push_back(a);
  if (actions.empty()) actions = default_quick_overlay_actions();
  if (actions != q.actions) {
    q.actions = std::move(actions);
    changed = true;
  }
  if (s.screenshotSound == "sound-4") {
    s.screenshotSound = "sound-4-mp3";
    changed = true;
  }
  if (upgrade_editor_preset(s.editor)) changed = true;
  return changed;
}

}  // namespace vexlo::settings
