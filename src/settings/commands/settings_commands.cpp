#include "settings_commands.h"

#include "folder_check.h"

#include <chrono>
#include <future>

#include "vexlo/platform/folder_dialog.h"

#include "vexlo/settings/preferences_recovery.h"
#include "vexlo/settings/settings_service.h"
#include "vexlo/settings/settings_states.h"

namespace vexlo::settings {
namespace {

using commands::Mode;
using commands::Reply;
using commands::args;

constexpr const char* kSettingsQueue = "settings";

Status save_settings_body(SettingsState& state, Settings settings) { return save_settings(state, std::move(settings)); }

// The argument as a caller submits it, read by `read_submitted_teleprompter`.
struct SubmittedTeleprompter {
  TeleprompterSettings record;
};

Status read_json(const json::Node& n, SubmittedTeleprompter& out) { return read_submitted_teleprompter(n, out.record); }

Status save_teleprompter_settings_body(SettingsState& state, SubmittedTeleprompter teleprompter) {
  return save_teleprompter_settings(state, std::move(teleprompter.record));
}

Reply get_settings_body(SettingsState& state) { return Reply::json_text(write_settings_reply_json(state.snapshot())); }

Reply get_settings_clipboard_body(SettingsState& state) {
  auto value = get_settings_clipboard(state);
  return value ? Reply::json(*value) : Reply::null();
}

Status set_settings_clipboard_body(SettingsState& state, json::Value value) {
  return set_settings_clipboard(state, value);
}

Status set_default_annotation_color_body(SettingsState& state, std::string color) {
  return set_default_annotation_color(state, color);
}

void set_shortcut_recording_body(SettingsState& state, bool active) { state.shortcut_recording_active = active; }

Reply poll_print_screen_shortcut_body(SettingsState& state) {
  if (!state.shortcut_recording_active) return Reply::null();
  auto text = poll_print_screen_shortcut(true, state.keyboard_state());
  return text ? Reply::json(json::Value(*text)) : Reply::null();
}

std::string get_interface_language_body(SettingsState& state) {
  return std::string(language_code(state.language()));
}

std::string get_interface_theme_body(SettingsState& state) { return state.snapshot().interfaceTheme; }

// Why the program runs in the recovery state, or null when it does not.
Reply get_preferences_recovery_body(SettingsState& state) {
  auto recovery = preferences_recovery(state);
  return recovery ? Reply::json_text(write_preferences_recovery_json(*recovery, state.language())) : Reply::null();
}

Reply get_usage_statistics_body(SettingsState& state) {
  UsageStatisticsState usage = state.documents.snapshot_usage_statistics();
  return Reply::json_text(
      write_usage_statistics_summary_json(usage_statistics_summary(usage, std::chrono::system_clock::now())));
}

// The folder choosers: the dialog lives on the main thread while this body
// waits on the blocking pool, so no window stalls while it is open. They
// store nothing: a chosen folder reaches the settings through a save.
// Opening the dialog has the main loop's limit; the user's answer has none,
// but a loop that ends meanwhile ends the wait (the dialog went with it).
constexpr auto kLoopCheckInterval = std::chrono::milliseconds(500);

Result<Reply> choose_directory(commands::App& app, SettingsState& state, const LocalizedText& titles) {
  std::string title(titles.in(state.language()));
  auto chosen = std::make_shared<std::promise<std::optional<std::string>>>();
  auto answer = chosen->get_future();
  Status opened = app.main_loop().call(
      [&title, chosen] {
        platform::choose_folder(title, [chosen](std::optional<std::string> folder) { chosen->set_value(std::move(folder)); });
      },
      platform::MainLoopLimit::dialog_open);
  if (!opened.ok()) return Reply::null();
  while (answer.wait_for(kLoopCheckInterval) == std::future_status::timeout) {
    Status alive = app.main_loop().call([] {}, platform::MainLoopLimit::dialog_open);
    if (!alive.ok() && alive.error().code == platform::kMainLoopGone) return Reply::null();
  }
  std::optional<std::string> folder = answer.get();
  if (!folder) return Reply::null();
  // Refused here, while the user is choosing, and not at the next capture.
  VX_TRY(check_folder_writable(*folder, state.language()));
  return Reply::json(json::Value(*folder));
}

Result<Reply> choose_screenshot_directory_body(commands::App& app, SettingsState& state) {
  static constexpr LocalizedText kTitle{"Папка для снимков Vexlo", "Папка для знімків Vexlo", "Vexlo capture folder"};
  return choose_directory(app, state, kTitle);
}

Result<Reply> choose_video_directory_body(commands::App& app, SettingsState& state) {
  static constexpr LocalizedText kTitle{"Папка для видео Vexlo", "Папка для відео Vexlo", "Vexlo video folder"};
  return choose_directory(app, state, kTitle);
}

}  // namespace

void register_settings_commands(commands::CommandTable& table, SettingsStates& settings_states) {
  auto rows = table.with(settings_states);
  // The three writes of the settings file wait on it off the main loop, one
  // at a time and in the order the pages sent them, so the last one sent is
  // the one stored; the window steps of a save go back to the main loop.
  rows.add("save_settings", Mode::Blocking, args("settings"), &save_settings_body).in_order(kSettingsQueue);
  rows.add("get_settings", Mode::Main, &get_settings_body);
  rows.add("save_teleprompter_settings", Mode::Blocking, args("teleprompter"), &save_teleprompter_settings_body)
      .in_order(kSettingsQueue);
  rows.add("get_settings_clipboard", Mode::Main, &get_settings_clipboard_body);
  rows.add("set_settings_clipboard", Mode::Main, args("value"), &set_settings_clipboard_body);
  rows.add("set_default_annotation_color", Mode::Blocking, args("color"), &set_default_annotation_color_body)
      .in_order(kSettingsQueue);
  rows.add("set_shortcut_recording", Mode::Main, args("active"), &set_shortcut_recording_body);
  rows.add("poll_print_screen_shortcut", Mode::Main, &poll_print_screen_shortcut_body);
  rows.add("get_interface_language", Mode::Main, &get_interface_language_body);
  rows.add("get_interface_theme", Mode::Main, &get_interface_theme_body);
  rows.add("get_preferences_recovery", Mode::Main, &get_preferences_recovery_body);
  rows.add("get_usage_statistics", Mode::Main, &get_usage_statistics_body);
  rows.add("choose_screenshot_directory", Mode::Blocking, &choose_screenshot_directory_body);
  rows.add("choose_video_directory", Mode::Blocking, &choose_video_directory_body);
}

}  // namespace vexlo::settings
