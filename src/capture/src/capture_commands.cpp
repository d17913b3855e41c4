// The capture side's rows of the command table.
#include "capture_internal.h"
#include "vexlo/capture/capture_session.h"
#include "vexlo/capture/quick_overlay.h"
#include "vexlo/capture/recent_media_actions.h"
#include "vexlo/commands/table.h"
#include "vexlo/core/error_text.h"

namespace vexlo::capture {
namespace {

using commands::App;
using commands::Mode;
using commands::Reply;
using commands::Window;

// A failed start is also told to the user.
Status begin_and_notify(App& app, CaptureMode mode, bool group = false) {
  Status s = begin_capture_overlays(app, mode, group);
  if (!s.ok()) {
    auto desktop = app.states().capture_desktop;
    if (desktop) desktop->show_failure(text_of_error(s.error()), group);
  }
  return s;
}

Result<Reply> as_json(Result<std::string> text) {
  VX_TRY(text);
  return Reply::json_text(std::move(text).value());
}

}  // namespace

void register_capture_commands(commands::CommandTable& table) {
  table.add("begin_capture", Mode::Main, [](App& app) { return begin_and_notify(app, CaptureMode::Recognize); });
  table.add("begin_screenshot", Mode::Main, [](App& app) { return begin_and_notify(app, CaptureMode::Screenshot); });
  // Group mode: each screenshot becomes an item of the screenshot group,
  // each recognised selection joins the text group.
  table.add("begin_screenshot_group", Mode::Main,
            [](App& app) { return begin_and_notify(app, CaptureMode::Screenshot, true); });
  table.add("begin_group_capture", Mode::Main,
            [](App& app) { return begin_and_notify(app, CaptureMode::Recognize, true); });
  table.add("open_screenshot_group_item_in_editor", Mode::Main, commands::args("id"),
            [](App& app, std::uint64_t id) { return open_group_item_in_editor(app, id); });
  table.add("hide_capture_overlays", Mode::Main, [](App& app) { hide_capture_overlays(app); });
  table.add("cancel_capture", Mode::Main, [](App& app) { cancel_capture(app); });
  table.add("show_overlay", Mode::Main, [](App& app, const Window& window) { return show_overlay(app, window); });
  table.add("get_overlay_payload", Mode::Main,
            [](App& app, const Window& window) { return as_json(get_overlay_payload(app, window)); });
  table.add("get_overlay_frame", Mode::Blocking, [](App& app, const Window& window) -> Result<Reply> {
    VX_ASSIGN_OR_RETURN(auto bytes, get_overlay_frame(app, window));
    return Reply::bytes(std::move(bytes));
  });
  table.add("complete_screenshot", Mode::Blocking, commands::args("submission"),
            [](App& app, const Window& window, const ScreenshotSubmission& submission) {
              return as_json(complete_screenshot(app, window, submission));
            });
  table.add("complete_selection", Mode::Blocking, commands::args("selection"),
            [](App& app, const Window& window, const Selection& selection) {
              return as_json(complete_selection(app, window, selection));
            });
  table.add("get_last_result", Mode::Main, [](App& app) -> json::Value {
    auto last = get_last_result(app);
    return last ? json::Value(*last) : json::Value(nullptr);
  });
  table.add("copy_last_result", Mode::Blocking, [](App& app) { return copy_last_result(app); });
  register_recent_media_commands(table);
  register_quick_overlay_commands(table);
  table.add("play_screenshot_feedback", Mode::Main, [](App& app) { return play_screenshot_feedback_for(app); });
}

}  // namespace vexlo::capture
