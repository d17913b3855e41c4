#pragma once
// The tray icon's menu: fourteen fixed entries in the interface language,
// the accelerators of the current shortcut settings beside them, and the
// handler of a click on an entry.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vexlo/core/localized.h"
#include "vexlo/platform/tray.h"
#include "vexlo/settings/settings_document.h"

namespace vexlo::app {

inline constexpr std::string_view kTrayId = "vexlo-tray";

// `shown` decides which accelerators appear beside their entries (all
// when it is empty): the shell shows only the registered ones.
std::vector<platform::TrayMenuEntry> tray_menu_entries(
    const settings::Settings& settings, Language language,
    const std::function<bool(const platform::Hotkey&)>& shown = {});
std::string_view tray_tooltip(Language language);

std::string screenshot_group_cleared_message(Language language, std::size_t count);
// The text of a refused action (a tray entry or a shortcut): the error's
// own text, or for a bare code a sentence in the user's language; never empty.
std::string refusal_notice(const Error& error, Language language);
std::string ocr_group_cleared_message(Language language, std::size_t count);

// What the entries do. A service that is not part of this build is left
// empty: its entries then do nothing, as an action that does not apply.
struct TrayActions {
  // Starts a capture as a detached task (screenshot mode, group mode).
  std::function<void(bool screenshot, bool group)> spawn_capture;
  std::function<std::size_t()> clear_screenshot_group;
  std::function<std::size_t()> clear_ocr_text_group;
  std::function<void()> copy_last_result;
  std::function<void()> toggle_recording_pause;
  std::function<void()> stop_recording;
  std::function<void()> show_settings;
  std::function<bool()> shortcuts_paused;
  std::function<void(bool)> set_shortcuts_paused;
  // Sets the check mark of this build's `pause` entry; failures are dropped.
  std::function<void(bool)> set_pause_mark;
  // (text, open the "stitch" tab on click).
  std::function<void(std::string, bool)> notify;
  std::function<void(int)> exit;
};

// `language` is the one the menu was built with, not the current one.
void handle_tray_menu_event(const TrayActions& actions, Language language, std::string_view id);

}  // namespace vexlo::app
