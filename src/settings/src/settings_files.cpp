/*
 * Locates, reads, migrates and writes the settings file, and finds the user's picture and video
 * folders. At start-up a missing file leads to the legacy file and then to defaults, while a file
 * that exists but cannot be used leads to a recovery state. normalize_loaded_settings brings older
 * values in a loaded record up to date and reports whether it changed something.
 * save_preferences_file refuses text over the same limit that applies on reading.
 */
#include "vexlo/settings/settings_files.h"

#include <cstdlib>
#include <fstream>

#include "vexlo/core/app_paths.h"
#include "vexlo/core/bounded_read.h"
#include "vexlo/core/io_error.h"
#include "vexlo/core/localized.h"
#include "vexlo/core/text.h"

namespace vexlo::settings {
namespace {

// An empty or relative variable counts as unset. With XDG_CONFIG_HOME=conf and HOME=/home/me the
// result is /home/me/.config; with neither usable there is no folder.
std::optional<std::filesystem::path> config_home() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && *xdg && std::filesystem::path(xdg).is_absolute()) return std::filesystem::path(xdg);
  const char* home = std::getenv("HOME");
  if (home && *home && std::filesystem::path(home).is_absolute()) return std::filesystem::path(home) / ".config";
  return std::nullopt;
}

}  // namespace

Result<std::filesystem::path> settings_path() {
  VX_ASSIGN_OR_RETURN(std::filesystem::path dir, roaming_app_data_dir());
  return dir / "settings.json";
}

Result<std::filesystem::path> legacy_settings_path() {
  auto home = config_home();
  if (!home) return make_error(kAppDataUnavailable, "The roaming application-data folder cannot be determined");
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

// Two failures mean that there is no file: the path is not found, or a parent in it is not a
// directory. Both become kStoreFileMissing, the one code that lets the loader move on to the next
// source. Other failures, such as a denied permission, keep their code and end in recovery.
Result<std::string> read_store_bytes(const std::filesystem::path& path, std::uint64_t limit) {
  auto bytes = fs::read_file_bounded(path, limit);
  if (!bytes.ok() && (io::is_not_found(bytes.error()) || bytes.error().code == io::kNotADirectory))
    return make_error(kStoreFileMissing, bytes.error().message);
  return bytes;
}

Result<Settings> read_settings_file(const Result<std::filesystem::path>& path) {
  return read_store_file<Settings>(path, kSettingsFileLimit);
}

namespace {

SettingsStartupLoad recovery_required(Error failure) {
  SettingsStartupLoad load;
  load.settings = default_settings();
  // Must come before the next line, which moves the message out of failure.
  load.recovery = store_read_recovery(failure);
  load.read_error = std::move(failure.message);
  load.source = StartupSource::RecoveryRequired;
  return load;
}

}  // namespace

SettingsStartupLoad load_settings_with_legacy_fallback(Result<Settings> read,
                                                      const Result<std::filesystem::path>& legacy_path) {
  SettingsStartupLoad load;
  if (read.ok()) {
    load.settings = std::move(read).value();
    load.source = StartupSource::Loaded;
    return load;
  }
  // Only a missing file opens the way to the legacy one. A damaged file must not be passed over
  // for older settings or defaults, because a later save would then overwrite what the user could
  // still repair.
  if (!is_store_file_missing(read.error())) return recovery_required(std::move(read).error());
  Result<Settings> legacy = read_settings_file(legacy_path);
  if (legacy.ok()) {
    load.settings = std::move(legacy).value();
    load.source = StartupSource::Migrated;
    return load;
  }
  // The same rule holds for the legacy file: if it exists but cannot be read, this is not treated
  // as a first start.
  if (!is_store_file_missing(legacy.error())) return recovery_required(std::move(legacy).error());
  load.settings = default_settings();
  load.source = StartupSource::Defaults;
  return load;
}

Status persist_preferences_file(const std::filesystem::path& target, const Settings& settings) {
  return durable_write_file(target, write_settings_json(settings));
}

Result<std::string> settings_file_text(const Settings& settings) {
  static constexpr LocalizedText kTooLarge{
      "Настройки слишком велики для сохранения (больше 1 МиБ). Сократите самые длинные тексты и попробуйте снова",
      "Налаштування завеликі для збереження (понад 1 МіБ). Скоротіть найдовші тексти й спробуйте ще раз",
      "Settings are too large to save (over 1 MiB). Shorten the longest texts and try again"};
  std::string text = write_settings_json(settings);
  // The limit counts bytes of the finished JSON, and a text of exactly the limit passes. Without
  // this test a save could succeed and the next start refuse the file as too large. The message
  // uses the language of the record being saved.
  if (text.size() > kSettingsFileLimit)
    return make_error(kSettingsTooLarge, std::string(kTooLarge.in(resolve_interface_language(settings.interfaceLanguage))));
  return text;
}

Status save_preferences_file(const std::filesystem::path& target, const Settings& settings) {
  VX_ASSIGN_OR_RETURN(std::string text, settings_file_text(settings));
  return durable_write_file_message(target, text);
}

namespace {

// The user's special folder from the XDG user-dirs file (lines look like
// XDG_PICTURES_DIR="$HOME/Pictures"), or $HOME/<fallback>.
std::optional<std::filesystem::path> user_special_dir(std::string_view key, std::string_view fallback) {
  const char* home_env = std::getenv("HOME");
  // Both a "$HOME" value and the fallback are built on HOME, so without it there is no answer.
  if (!home_env || !*home_env) return std::nullopt;
  std::filesystem::path home(home_env);
  if (auto config = config_home()) {
    // A file that is missing, unreadable or over 64 KiB is not an error here; the fallback folder
    // is used.
    auto text = fs::read_file_bounded(*config / "user-dirs.dirs", 64 * 1024);
    if (text.ok()) {
      // The needle ends with the opening quote, so the value starts right after it and runs to the
      // next quote.
      const std::string needle = "XDG_" + std::string(key) + "_DIR=\"";
      std::size_t pos = text->find(needle);
      if (pos != std::string::npos) {
        std::size_t start = pos + needle.size();
        std::size_t end = text->find('"', start);
        if (end != std::string::npos) {
          std::string value = text->substr(start, end - start);
          // For "$HOME/Pictures" the character at index 5 is '/', so the rest is taken from index
          // 6 and gives home/Pictures. The slash has to go: joining a path with "/Pictures" would
          // discard home, as the right side is absolute. A bare "$HOME" leaves an empty rest and
          // gives home itself.
          if (value.rfind("$HOME", 0) == 0) return home / value.substr(value.size() > 5 && value[5] == '/' ? 6 : 5);
          // An empty value or another relative one is not used and falls through to the fallback.
          if (!value.empty() && value[0] == '/') return std::filesystem::path(value);
        }
      }
    }
  }
  return home / fallback;
}

}  // namespace

std::optional<std::filesystem::path> pictures_dir() { return user_special_dir("PICTURES", "Pictures"); }
std::optional<std::filesystem::path> videos_dir() { return user_special_dir("VIDEOS", "Videos"); }

Result<std::filesystem::path> resolve_video_directory(const VideoSettings& video) {
  // A directory made only of whitespace counts as not configured. The view points into
  // video.directory and is copied into the returned path.
  const std::string_view configured = trim_unicode_whitespace(video.directory);
  if (!configured.empty()) return std::filesystem::path(std::string(configured));
  auto videos = videos_dir();
  if (!videos) return make_error("UNKNOWN_PATH", "the Videos folder cannot be found: HOME is not set");
  return *videos / "Vexlo";
}

namespace {

// Paths compare as written on this system: case-sensitive, '/' separators,
// trailing separators ignored.
std::string path_key(std::string_view text) {
  // "/a/b//" becomes "/a/b", while the size test keeps a lone "/" from turning into an empty key.
  std::string key(text);
  while (key.size() > 1 && key.back() == '/') key.pop_back();
  return key;
}

}  // namespace

bool normalize_loaded_settings(Settings& s, const std::optional<std::filesystem::path>& pictures) {
  bool changed = false;
  // Only the old folder itself is replaced. A subfolder of it or another folder stays as the user
  // set it, and without a known pictures folder there is nothing to compare with.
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
  // The two dropped names are not in quick_overlay_action_names, so keeping them would make the
  // section invalid and each later save of the form would be refused. {"recordStop","gallery"}
  // becomes {"gallery"}; {"recordStop"} alone becomes the default six, since an empty list is
  // invalid too.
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
  // Kept as a separate call so that the upgrade runs even when changed is already true; "changed
  // || upgrade_editor_preset(...)" would skip it.
  if (upgrade_editor_preset(s.editor)) changed = true;
  return changed;
}

}  // namespace vexlo::settings
