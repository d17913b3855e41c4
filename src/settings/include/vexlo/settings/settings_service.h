#pragma once
// The settings of the running program and the road by which the settings
// page changes them: checks in a fixed order, shortcuts and autostart brought
// in line, the document stored, then the rest of the program told.

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "vexlo/core/json.h"
#include "vexlo/platform/autostart.h"
#include "vexlo/platform/hotkeys.h"
#include "vexlo/settings/global_shortcuts.h"
#include "vexlo/settings/preference_writes.h"
#include "vexlo/settings/preferences_owner.h"
#include "vexlo/settings/settings_checks.h"

namespace vexlo::settings {

// What a save changes outside the settings document. The application
// provides it; every step reports its own failure text.
class SettingsEffects {
 public:
  virtual ~SettingsEffects() = default;
  virtual Status unregister_all_shortcuts() = 0;
  // Registers all eight and the teleprompter's "Show or hide" binding; the
  // joined localized messages of those refused.
  virtual Status register_shortcuts(const Settings& settings) = 0;
  virtual Result<bool> autostart_enabled() = 0;
  virtual Status enable_autostart() = 0;
  virtual Status disable_autostart() = 0;
  virtual void emit(std::string_view event, const json::Value& payload) = 0;
  virtual void set_main_window_title(std::string_view title) = 0;
  // Builds the new tray before the old one goes, so a failure keeps a tray.
  virtual Status rebuild_tray(const Settings& settings) = 0;
  virtual void set_agent_bridge_enabled(bool enabled) = 0;
  virtual Status refresh_quick_overlay(const Settings& settings) = 0;
};

// Writes a settings change; the default writes through the coordinator alone,
// the update-safety owner replaces it with its guarded form once registered.
using SettingsWriter = std::function<Status(PreferenceDocuments&, const SettingsChange&, PersistMode)>;

// The keyboard where no shortcut facility reads it: no key is down.
inline platform::KeyboardState no_key_down() { return {}; }

struct SettingsState {
  PreferenceDocuments documents;
  std::shared_ptr<SettingsEffects> effects;
  SettingsWriter writer = patch_settings_unguarded;

  std::mutex clipboard_mutex;
  std::optional<json::Value> clipboard;

  std::atomic<bool> shortcut_recording_active{false};
  std::atomic<bool> shortcuts_paused{false};

  // The keyboard at this moment, from the shortcut facility; without one no
  // key is down.
  std::function<platform::KeyboardState()> keyboard_state = no_key_down;

  // Set once at start-up; from then on every preference write is guarded.
  std::shared_ptr<PreferencesUpdateOwner> update_owner;
  void attach_update_owner(std::shared_ptr<PreferencesUpdateOwner> owner) {
    update_owner = owner;
    writer = [owner](PreferenceDocuments& docs, const SettingsChange& change, PersistMode mode) {
      return owner->patch(docs, change, mode);
    };
  }

  Settings snapshot() const { return documents.snapshot_settings(); }
  Language language() const { return resolve_interface_language(snapshot().interfaceLanguage); }
};

// The whole save of the settings page.
Status apply_settings(SettingsState& state, Settings submitted);
// apply_settings, inside the owner's outer lease once the owner is registered.
Status save_settings(SettingsState& state, Settings submitted);

// The teleprompter page's save: the section checked under the settings lock,
// put in place of the stored one, and the whole document written. Refused in
// the interface language of the stored settings; nothing else is told.
Status save_teleprompter_settings(SettingsState& state, TeleprompterSettings teleprompter);

// Counts one capture, recognition or recording; never fails to its caller.
// A failure goes to the diagnostics log and standard error, and the pages
// get `usage-statistics-changed` after every attempt.
void record_usage(SettingsState& state, UsageCount count, std::uint64_t duration_ms = 0);

// Keeps the stored quick-overlay position unless the save switches the
// window on; every save carries the current position scheme.
void keep_quick_overlay_position(Settings& submitted, const Settings& current);

Status set_default_annotation_color(SettingsState& state, const std::string& color);
Status set_settings_clipboard(SettingsState& state, const json::Value& value);
std::optional<json::Value> get_settings_clipboard(SettingsState& state);

// Registers the set, then the teleprompter's "Show or hide" binding when it is
// set, with the facility; refused ones give the localized
// "already used" message, joined with "; " in index order. The others stay.
Status register_global_shortcuts(platform::GlobalHotkeys& hotkeys, const Settings& settings);

// Held modifiers and "PrintScreen", joined with "+"; none unless the page is
// recording a shortcut and PrintScreen is down with at least one modifier.
std::optional<std::string> poll_print_screen_shortcut(bool recording, const platform::KeyboardState& keys);

// "Could not enable launch at startup" / "Could not disable launch at startup".
std::string autostart_failure_text(Language language, bool enabling, std::string_view error);

}  // namespace vexlo::settings
