#include "settings_commands.h"

#include <chrono>

#include "vexlo/settings/settings_service.h"

namespace vexlo::settings {
namespace {

using commands::Mode;
using commands::Reply;
using commands::args;

Status save_settings_body(SettingsState& state, Settings settings) { return save_settings(state, std::move(settings)); }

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
  if (!state.shortcut_recording_active || !state.keyboard_state) return Reply::null();
  auto text = poll_print_screen_shortcut(true, state.keyboard_state());
  return text ? Reply::json(json::Value(*text)) : Reply::null();
}

std::string get_interface_language_body(SettingsState& state) {
  return std::string(language_code(state.language()));
}

std::string get_interface_theme_body(SettingsState& state) { return state.snapshot().interfaceTheme; }

Reply get_usage_statistics_body(SettingsState& state) {
  UsageStatisticsState usage = state.documents.snapshot_usage_statistics();
  return Reply::json_text(
      write_usage_statistics_summary_json(usage_statistics_summary(usage, std::chrono::system_clock::now())));
}

}  // namespace

void register_settings_commands(commands::CommandTable& table) {
  table.add("save_settings", Mode::Main, args("settings"), &save_settings_body);
  table.add("get_settings", Mode::Main, &get_settings_body);
  table.add("get_settings_clipboard", Mode::Main, &get_settings_clipboard_body);
  table.add("set_settings_clipboard", Mode::Main, args("value"), &set_settings_clipboard_body);
  table.add("set_default_annotation_color", Mode::Main, args("color"), &set_default_annotation_color_body);
  table.add("set_shortcut_recording", Mode::Main, args("active"), &set_shortcut_recording_body);
  table.add("poll_print_screen_shortcut", Mode::Main, &poll_print_screen_shortcut_body);
  table.add("get_interface_language", Mode::Main, &get_interface_language_body);
  table.add("get_interface_theme", Mode::Main, &get_interface_theme_body);
  table.add("get_usage_statistics", Mode::Main, &get_usage_statistics_body);
}

}  // namespace vexlo::settings
