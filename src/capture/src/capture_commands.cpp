// The capture side's rows of the command table.
#include "capture_internal.h"
#include "vexlo/capture/capture_session.h"
#include "vexlo/capture/quick_overlay.h"
#include "vexlo/capture/recent_media_actions.h"
#include "vexlo/commands/table.h"
#include "vexlo/core/error_text.h"
#include "vexlo/capture/capture_states.h"
#include "vexlo/media/media_states.h"
#include "vexlo/settings/settings_states.h"
#include "vexlo/update_safety/update_safety_states.h"

namespace vexlo::capture {
namespace {

using commands::App;
using commands::Mode;
using commands::Reply;
using commands::Window;

// A failed start is also told to the user.
Status begin_and_notify(App& app, settings::SettingsStates& settings_states, update_safety::UpdateSafetyStates& safety_states, CaptureStates& capture_states, CaptureMode mode, bool group = false) {
  // Connects the command names that pages call to the capture functions. The rows that start a
  // capture go through begin_and_notify, which differs between them only in mode and group flag,
  // and reports a failure on the desktop as well as to the caller. Rows marked Blocking run off
  // the loop because they read files, copy pictures or recognise text, while the others run in
  // Main mode. Functions that already return JSON text pass through as_json, and the recent-media
  // and quick-overlay rows are added by their own registration functions.
  Status s = begin_capture_overlays(app, settings_states, safety_states, capture_states, mode, group);
  if (!s.ok()) {
    auto desktop = capture_states.capture_desktop;
    // The group flag goes along so that the desktop can tell a failed group capture from a single
    // one. The status is still returned below, so the calling page gets the same error.
    if (desktop) desktop->show_failure(text_of_error(s.error()), group);
  }
  return s;
}

// The text is already serialized JSON. Returning it as a plain string would have it encoded a
// second time, and the page would receive a quoted string instead of an object. An error passes
// through unchanged.
Result<Reply> as_json(Result<std::string> text) {
  VX_TRY(text);
  return Reply::json_text(std::move(text).value());
}

}  // namespace

void register_capture_commands(commands::CommandTable& table, settings::SettingsStates& settings_states, media::MediaStates& media_states, update_safety::UpdateSafetyStates& safety_states, CaptureStates& capture_states) {
  // Each handler names only the state structs it uses, picked from the four bound here by type. A
  // handler that needs another state struct needs it added to this list first.
  auto rows = table.with(settings_states, media_states, safety_states, capture_states);
  rows.add("begin_capture", Mode::Main, [](App& app, settings::SettingsStates& settings_states, update_safety::UpdateSafetyStates& safety_states, CaptureStates& capture_states) { return begin_and_notify(app, settings_states, safety_states, capture_states, CaptureMode::Recognize); });
  rows.add("begin_screenshot", Mode::Main, [](App& app, settings::SettingsStates& settings_states, update_safety::UpdateSafetyStates& safety_states, CaptureStates& capture_states) { return begin_and_notify(app, settings_states, safety_states, capture_states, CaptureMode::Screenshot); });
  // Group mode: each screenshot becomes an item of the screenshot group,
  // each recognised selection joins the text group.
  rows.add("begin_screenshot_group", Mode::Main,
            [](App& app, settings::SettingsStates& settings_states, update_safety::UpdateSafetyStates& safety_states, CaptureStates& capture_states) { return begin_and_notify(app, settings_states, safety_states, capture_states, CaptureMode::Screenshot, true); });
  rows.add("begin_group_capture", Mode::Main,
            [](App& app, settings::SettingsStates& settings_states, update_safety::UpdateSafetyStates& safety_states, CaptureStates& capture_states) { return begin_and_notify(app, settings_states, safety_states, capture_states, CaptureMode::Recognize, true); });
  // The names in args belong to the parameters that follow the app, the states and the window, so
  // "id" fills the last one. Renaming it changes what pages must send.
  rows.add("open_screenshot_group_item_in_editor", Mode::Main, commands::args("id"),
            [](App& app, settings::SettingsStates& settings_states, update_safety::UpdateSafetyStates& safety_states, CaptureStates& capture_states, std::uint64_t id) { return open_group_item_in_editor(app, settings_states, safety_states, capture_states, id); });
  rows.add("hide_capture_overlays", Mode::Main, [](App& app, CaptureStates& capture_states) { hide_capture_overlays(app, capture_states); });
  rows.add("cancel_capture", Mode::Main, [](App& app, CaptureStates& capture_states) { cancel_capture(app, capture_states); });
  rows.add("show_overlay", Mode::Main, [](App& app, CaptureStates& capture_states, const Window& window) { return show_overlay(app, capture_states, window); });
  // Reads the user's own font and arrow image from their files: off the loop.
  rows.add("get_overlay_payload", Mode::Blocking,
            [](App& app, settings::SettingsStates& settings_states, CaptureStates& capture_states, const Window& window) { return as_json(get_overlay_payload(app, settings_states, capture_states, window)); });
  // The frame travels as raw bytes, not as JSON like the payload, so the page must read this reply
  // as binary.
  rows.add("get_overlay_frame", Mode::Blocking, [](App& app, CaptureStates& capture_states, const Window& window) -> Result<Reply> {
    VX_ASSIGN_OR_RETURN(auto bytes, get_overlay_frame(app, capture_states, window));
    return Reply::bytes(std::move(bytes));
  });
  // The window is passed along because its label is what complete_screenshot checks against the
  // open admission. Decoding the data URL, writing the file and filling the clipboard all happen
  // inside this call, hence Blocking.
  rows.add("complete_screenshot", Mode::Blocking, commands::args("submission"),
            [](App& app, settings::SettingsStates& settings_states, CaptureStates& capture_states, const Window& window, const ScreenshotSubmission& submission) {
              return as_json(complete_screenshot(app, settings_states, capture_states, window, submission));
            });
  // Here too the window's label is checked, together with the screen number and nonce inside the
  // selection. Recognition runs within the call, and the reply is sent only when it has ended.
  rows.add("complete_selection", Mode::Blocking, commands::args("selection"),
            [](App& app, settings::SettingsStates& settings_states, CaptureStates& capture_states, const Window& window, const Selection& selection) {
              return as_json(complete_selection(app, settings_states, capture_states, window, selection));
            });
  // Having no result yet is a normal answer here, sent as JSON null. copy_last_result treats the
  // same case as an error.
  rows.add("get_last_result", Mode::Main, [](App& app, CaptureStates& capture_states) -> json::Value {
    auto last = get_last_result(app, capture_states);
    return last ? json::Value(*last) : json::Value(nullptr);
  });
  rows.add("copy_last_result", Mode::Blocking, [](App& app, settings::SettingsStates& settings_states, CaptureStates& capture_states) { return copy_last_result(app, settings_states, capture_states); });
  register_recent_media_commands(table, settings_states, media_states, capture_states);
  register_quick_overlay_commands(table, settings_states, capture_states);
  // Main mode is enough because the sound is handed to a player thread, and the command returns
  // without waiting for it to play.
  rows.add("play_screenshot_feedback", Mode::Main, [](App& app, settings::SettingsStates& settings_states) { return play_screenshot_feedback_for(app, settings_states); });
}

}  // namespace vexlo::capture
