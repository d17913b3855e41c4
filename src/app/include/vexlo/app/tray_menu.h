#pragma once
// The tray icon's menu: fourteen fixed entries in the interface language,
// the accelerators of the current shortcut settings beside them, and the
// handler of a click on an entry.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vexlo/core/localized.h"
#include "vexlo/core/result.h"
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
// A failure's text as the user reads it: a bare code (capitals, digits and
// underscores, as an error without a message is shown) worded as a refusal;
// any other text as it is.
std::string failure_notice(std::string_view text, Language language);
std::string ocr_group_cleared_message(Language language, std::size_t count);

// What the entries do. A clear whose subsystem is not part of this program
// refuses, and its entry then does nothing, as an action that does not apply.
class TrayActions {
 public:
  virtual ~TrayActions() = default;
  // Starts a capture as a task nobody awaits (screenshot mode, group mode).
  virtual void spawn_capture(bool screenshot, bool group) = 0;
  // The number of items removed.
  virtual Result<std::size_t> clear_screenshot_group() = 0;
  virtual Result<std::size_t> clear_ocr_text_group() = 0;
  virtual void copy_last_result() = 0;
  virtual void toggle_recording_pause() = 0;
  virtual void stop_recording() = 0;
  virtual void show_settings() = 0;
  virtual bool shortcuts_paused() = 0;
  virtual void set_shortcuts_paused(bool paused) = 0;
  // Sets the check mark of this build's `pause` entry; failures are dropped.
  virtual void set_pause_mark(bool checked) = 0;
  // `stitch`: a click opens the "stitch" tab.
  virtual void notify(std::string text, bool stitch) = 0;
  virtual void exit(int code) = 0;
};

// `language` is the one the menu was built with, not the current one.
void handle_tray_menu_event(TrayActions& actions, Language language, std::string_view id);

}  // namespace vexlo::app
