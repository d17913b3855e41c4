/*
 * Applies settings to the running system and to the store together, and undoes the system side
 * when the store refuses. A full save validates first, then changes shortcuts and autostart, then
 * writes, and only after that informs the tray, the windows and the pages; a teleprompter save
 * follows the same order of shortcuts before store. effects and update_owner may be null, and the
 * code then works without them. The settings clipboard is separate state under its own mutex, and
 * usage recording reports its failures instead of returning them.
 */
#include "vexlo/settings/settings_service.h"

#include <chrono>

namespace vexlo::settings {
namespace {

Error text_error(std::string text) { return make_error(kPreferencesError, std::move(text)); }

std::string message_of(const Status& s) { return s.error().message; }

// Held shortcuts follow a save only when one of them changes; a refused set
// gives the old one back, so what is held always equals what is stored.
class ShortcutRebind {
 public:
  // current is held by reference, so it must outlive this object and stay unchanged; both callers
  // pass a const local declared earlier. Null effects makes changed_ false, which turns apply and
  // restore into no-ops, so neither has to test the pointer.
  ShortcutRebind(SettingsEffects* effects, const Settings& current, const Settings& next)
      : effects_(effects), current_(current), changed_(effects && !shortcut_settings_equal(next, current)) {}

  Status apply(const Settings& next) {
    if (!changed_) return {};
    // The old set is released first, because a combination present in both sets would otherwise
    // still be held when the new set asks for it.
    if (Status s = effects_->unregister_all_shortcuts(); !s.ok()) return text_error(message_of(s));
    if (Status s = effects_->register_shortcuts(next); !s.ok()) {
      // A refusal may leave part of the new set held, which is why restore drops everything before
      // it registers the old set.
      restore();
      return text_error(message_of(s));
    }
    return {};
  }
  // Results are ignored because the callers already have an error to return, and that first error
  // is the one the user should see.
  void restore() {
    if (!changed_) return;
    (void)effects_->unregister_all_shortcuts();
    (void)effects_->register_shortcuts(current_);
  }

 private:
  SettingsEffects* effects_;
  const Settings& current_;
  bool changed_;
};

}  // namespace

std::string autostart_failure_text(Language language, bool enabling, std::string_view error) {
  static constexpr LocalizedText kEnable{"Не удалось включить автозапуск", "Не вдалося ввімкнути автозапуск",
                                         "Could not enable launch at startup"};
  static constexpr LocalizedText kDisable{"Не удалось отключить автозапуск", "Не вдалося вимкнути автозапуск",
                                          "Could not disable launch at startup"};
  return std::string((enabling ? kEnable : kDisable).in(language)) + ": " + std::string(error);
}

// The position comes from the stored record and not from the submitted one, whose coordinates may
// be out of date. Only switching the overlay from off to on clears it; staying on, staying off and
// switching off all keep the stored coordinates.
void keep_quick_overlay_position(Settings& submitted, const Settings& current) {
  QuickOverlaySettings& q = submitted.quickOverlay;
  if (q.enabled && !current.quickOverlay.enabled) {
    q.positionX.reset();
    q.positionY.reset();
  } else {
    q.positionX = current.quickOverlay.positionX;
    q.positionY = current.quickOverlay.positionY;
  }
  q.positionVersion = kQuickOverlayPositionVersion;
}

Status apply_settings(SettingsState& state, Settings submitted) {
  {
    // The guard lives only in this block, so the lock is released before the effects and the
    // writer run.
    VX_ASSIGN_OR_RETURN(auto guard, state.documents.coordinator->lock_settings());
    if ((*guard).settings.state == PreferencesSlotState::RecoveryRequired)
      return text_error("Preferences load requires explicit recovery");
  }
  const Language language = resolve_interface_language(submitted.interfaceLanguage);
  // Parsed only to find errors; the result is not used. Together with the two checks that follow,
  // this settles refusals of the record itself while there is still nothing to undo.
  if (auto parsed = parse_global_shortcuts(submitted); !parsed.ok()) return text_error(parsed.error().message);
  VX_TRY(check_settings_fields(submitted, language));
  // Before the shortcuts or the autostart entry change.
  if (auto text = settings_file_text(submitted); !text.ok()) return text_error(text.error().message);

  // Taken before the first change, because rebind returns to these shortcuts on failure.
  const Settings current = state.snapshot();
  SettingsEffects* effects = state.effects.get();

  ShortcutRebind rebind(effects, current, submitted);
  // An early return needs no further undo here: apply has already dealt with its own refusal, and
  // nothing else has been changed yet.
  VX_TRY(rebind.apply(submitted));

  // Autostart: remember what was changed so a failed store can undo it.
  std::optional<bool> autostart_changed_to;
  if (effects) {
    auto enabled = effects->autostart_enabled();
    // A query that fails counts as off, so a wanted autostart is then enabled and an unwanted one
    // is left alone.
    const bool is_on = enabled.ok() && *enabled;
    // Only a difference leads to a call. When the entry already matches, autostart_changed_to
    // stays empty and a failed write leaves the entry alone.
    if (submitted.autostart && !is_on) {
      if (Status s = effects->enable_autostart(); !s.ok()) {
        rebind.restore();
        return text_error(autostart_failure_text(language, true, message_of(s)));
      }
      autostart_changed_to = true;
    } else if (!submitted.autostart && is_on) {
      if (Status s = effects->disable_autostart(); !s.ok()) {
        rebind.restore();
        return text_error(autostart_failure_text(language, false, message_of(s)));
      }
      autostart_changed_to = false;
    }
  }

  // The store. What is applied must equal what is saved: when the write
  // fails, the shortcuts and the autostart entry go back to the stored state.
  Settings stored;
  Status store = state.writer(
      state.documents,
      [&](Settings now) -> Result<Settings> {
        // now is the record the writer passes in at write time, not the earlier snapshot, so a
        // position stored in between is kept.
        keep_quick_overlay_position(submitted, now);
        // Keeps the saved record, position included, for the tray and the overlay after the writer
        // has returned.
        stored = submitted;
        return submitted;
      },
      PersistMode::Write);
  if (!store.ok()) {
    rebind.restore();
    // The value is the state set above, so true is undone by disabling and false by enabling.
    if (effects && autostart_changed_to) {
      if (*autostart_changed_to) (void)effects->disable_autostart();
      else (void)effects->enable_autostart();
    }
    return store;
  }

  if (!effects) {
    state.shortcuts_paused = false;
    return {};
  }
  effects->emit("interface-language-changed", json::Value(std::string(language_code(language))));
  effects->set_main_window_title(settings_window_title(language));
  state.shortcuts_paused = false;
  // The settings are already stored at this point. An error from the tray or the overlay reaches
  // the caller, but nothing is rolled back.
  if (Status s = effects->rebuild_tray(stored); !s.ok()) return text_error(message_of(s));
  effects->set_agent_bridge_enabled(state.snapshot().agentBridgeEnabled);
  return effects->refresh_quick_overlay(stored);
}

// The teleprompter's global bindings are global shortcuts: changed ones are
// held before they are stored.
Status save_teleprompter_settings(SettingsState& state, TeleprompterSettings teleprompter) {
  // The store's own refusals answer before the record is looked at.
  {
    VX_ASSIGN_OR_RETURN(auto guard, state.documents.coordinator->lock_settings());
    if ((*guard).settings.state == PreferencesSlotState::RecoveryRequired)
      return text_error("Preferences load requires explicit recovery");
  }
  const Settings current = state.snapshot();
  if (!teleprompter_settings_are_valid(teleprompter))
    return text_error(std::string(kCheckTeleprompterSettings.in(resolve_interface_language(current.interfaceLanguage))));
  // next differs from current only in the teleprompter section, so shortcuts are registered again
  // only when one of its bindings changed.
  Settings next = current;
  next.teleprompter = teleprompter;
  ShortcutRebind rebind(state.effects.get(), current, next);
  VX_TRY(rebind.apply(next));
  Status stored = state.writer(
      state.documents,
      [&](Settings s) -> Result<Settings> {
        // s is the record at write time, so changes to other sections stored since the snapshot
        // survive. The move spends teleprompter, so this callback can supply it only once.
        s.teleprompter = std::move(teleprompter);
        return s;
      },
      PersistMode::Write);
  if (!stored.ok()) rebind.restore();
  return stored;
}

Status set_default_annotation_color(SettingsState& state, const std::string& color) {
  // Checked before the writer is called, so a refused color causes no write.
  if (!is_annotation_color(color)) return make_error("INVALID_COLOR", kInvalidColor);
  return state.writer(
      state.documents,
      [&](Settings s) -> Result<Settings> {
        s.editor.annotationColor = color;
        return s;
      },
      PersistMode::Write);
}

Status set_settings_clipboard(SettingsState& state, const json::Value& value) {
  // A refused payload returns before the lock, and the previous clipboard content stays.
  VX_TRY(check_settings_clipboard_payload(value));
  {
    std::lock_guard<std::mutex> lock(state.clipboard_mutex);
    state.clipboard = value;
  }
  // Sent after the block has released the mutex, so a listener that calls get_settings_clipboard
  // in response does not wait on this thread. The null payload only announces the change; the
  // value has to be fetched.
  if (state.effects) state.effects->emit("settings-clipboard-changed", json::Value(nullptr));
  return {};
}

// Returns a copy made under the lock, so the caller can use it while another thread replaces the
// content.
std::optional<json::Value> get_settings_clipboard(SettingsState& state) {
  std::lock_guard<std::mutex> lock(state.clipboard_mutex);
  return state.clipboard;
}

// Goes on after a refusal so that one message can name all the taken shortcuts, joined with "; ".
// Those that were accepted stay registered even when an error is returned, so a caller that wants
// all or nothing has to unregister them.
Status register_global_shortcuts(platform::GlobalHotkeys& hotkeys, const Settings& settings) {
  VX_ASSIGN_OR_RETURN(auto parsed, parse_global_shortcuts(settings));
  const Language language = resolve_interface_language(settings.interfaceLanguage);
  // The message for parsed[i] uses texts[i], so both lists must keep the same order and length.
  const auto texts = global_shortcut_texts(settings);
  std::string joined;
  for (std::size_t i = 0; i < parsed.size(); ++i) {
    const ParsedShortcut& p = (parsed)[i];
    Status s = hotkeys.register_hotkey(platform::Hotkey{p.modifiers, p.key});
    if (!s.ok()) {
      if (!joined.empty()) joined += "; ";
      joined += shortcut_taken_message(language, texts[i]);
    }
  }
  for (const TeleprompterShortcut& teleprompter : teleprompter_global_shortcuts(settings)) {
    if (!hotkeys.register_hotkey(platform::Hotkey{teleprompter.parsed.modifiers, teleprompter.parsed.key}).ok()) {
      if (!joined.empty()) joined += "; ";
      joined += shortcut_taken_message(language, teleprompter.text);
    }
  }
  if (!joined.empty()) return make_error(platform::kHotkeyTaken, joined);
  return {};
}

// Modifiers appear in a fixed order, whichever was pressed first: Shift, then Ctrl, then
// PrintScreen gives "Ctrl+Shift+PrintScreen". PrintScreen without a modifier gives no shortcut.
std::optional<std::string> poll_print_screen_shortcut(bool recording, const platform::KeyboardState& keys) {
  if (!recording || !keys.print_screen) return std::nullopt;
  std::string text;
  auto add = [&](bool down, const char* name) {
    if (!down) return;
    if (!text.empty()) text += "+";
    text += name;
  };
  add(keys.super, "Command");
  add(keys.control, "Ctrl");
  add(keys.alt, "Alt");
  add(keys.shift, "Shift");
  if (text.empty()) return std::nullopt;
  return text + "+PrintScreen";
}

}  // namespace vexlo::settings

#include "vexlo/runtime/diagnostics.h"
#include "vexlo/runtime/stderr_line.h"

namespace vexlo::settings {

Status save_settings(SettingsState& state, Settings submitted) {
  if (!state.update_owner) return apply_settings(state, std::move(submitted));
  // The lambda refers to the locals of this call and moves submitted out, so it must run at most
  // once and before this function returns.
  return state.update_owner->run_guarded_save([&] { return apply_settings(state, std::move(submitted)); });
}

void record_usage(SettingsState& state, UsageCount count, std::uint64_t duration_ms) {
  auto report = [](const std::string& line) {
    runtime::record_native_stderr_line(line);
    runtime::write_stderr_line(line);
  };
  if (state.update_owner) {
    auto result = state.update_owner->complete_usage(state.documents, count, duration_ms);
    // The event carries a fixed code for the pages, while the detailed text goes only to the two
    // diagnostic outputs.
    if (result.outcome != PreferencesUpdateOwner::UsageOutcome::CountedAndWritten) {
      report("Native usage completion could not be persisted: " + result.text);
      if (state.effects) state.effects->emit("native-usage-persistence-error", json::Value("USAGE_PERSISTENCE_PENDING"));
    }
  } else if (Status s = complete_usage_unguarded(state.documents, count, duration_ms); !s.ok()) {
    report("Usage persistence remains pending: " + s.error().message);
  }
  // Runs after a failed write as well, so the pages get a summary of the current snapshot either
  // way.
  if (state.effects) {
    UsageStatisticsSummary summary =
        usage_statistics_summary(state.documents.snapshot_usage_statistics(), std::chrono::system_clock::now());
    // emit takes a JSON value while the summary writer yields text, hence the parse. Text that
    // does not parse means no event is sent.
    auto payload = json::parse_value(write_usage_statistics_summary_json(summary));
    if (payload.ok()) state.effects->emit("usage-statistics-changed", *payload);
  }
}

}  // namespace vexlo::settings
