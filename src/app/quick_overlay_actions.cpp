// The quick-access panel's actions reach the program's services here: the
// capture starts, the recorder, the two groups and the settings window.
#include "shell_internal.h"
#include "vexlo/capture/quick_overlay.h"
#include "vexlo/app/tray_menu.h"
#include "vexlo/capture/capture_session.h"
#include "vexlo/commands/table.h"
#include "vexlo/recording_session/recording_actions.h"
#include "vexlo/recording_session/recording_windows.h"
#include "vexlo/recording_session/session_controls.h"
#include "vexlo/recording_session/video_runtime.h"
#include "vexlo/app/program_states.h"

namespace vexlo::app {
namespace {

// The panel's stop and pause buttons answer the recorder's own refusal (no
// recording to stop, nothing to resume), so the page can show it.
Status control_recording(commands::App& app, ProgramStates& program_states, bool stop) {
  // The local copy shares ownership, so the recorder state stays alive until this call returns,
  // even if the slot in the program's states is changed meanwhile.
  auto state = program_states.video_recording;
  if (!state) return commands::rejection("video recording is not active");
  const auto hooks = recording_session::app_control_hooks(app, program_states, program_states, *state);
  if (stop) return recording_session::stop_video_recording(*state, hooks);
  // One button serves both directions: in the Recording phase this is true and asks for a pause,
  // while in any other phase, Paused included, it is false and asks for a resume.
  const bool pause = state->snapshot().phase == recording_session::RecordingPhase::Recording;
  return recording_session::set_video_recording_paused(*state, pause, hooks);
}

// Turns the action names sent by the panel into calls on the program's services. It keeps no state
// beyond a reference to the program's records, so each call sees their current values.
class ShellQuickOverlayActions final : public capture::QuickOverlayActions {
 public:
  explicit ShellQuickOverlayActions(ProgramStates& states) : program_states(states) {}

  // Without a recorder state the answer is "idle"; otherwise the phase is read under the runtime's
  // lock, which is held until the text has been made.
  std::string video_phase(commands::App&) override {
    auto state = program_states.video_recording;
    if (!state) return "idle";
    std::lock_guard lock(state->runtime_lock);
    return recording_session::phase_text(state->runtime.phase);
  }

  // Names are tested in turn and each branch returns. The last step has no test of its own, so a
  // new action needs its branch above it.
  Status run(commands::App& app, std::string_view action) override {
    using capture::CaptureMode;
    // The last argument separates a group capture from a single one: "screenshot" and
    // "screenshotGroup" share a mode and differ only in this flag.
    if (action == "screenshot") return capture::begin_capture_overlays(app, program_states, program_states, program_states, CaptureMode::Screenshot, false);
    if (action == "recognize") return capture::begin_capture_overlays(app, program_states, program_states, program_states, CaptureMode::Recognize, false);
    if (action == "screenshotGroup") return capture::begin_capture_overlays(app, program_states, program_states, program_states, CaptureMode::Screenshot, true);
    if (action == "recognizeGroup") return capture::begin_capture_overlays(app, program_states, program_states, program_states, CaptureMode::Recognize, true);
    if (action == "recordQuick") return capture::begin_capture_overlays(app, program_states, program_states, program_states, CaptureMode::VideoSelection, false);
    auto services = desktop_services(program_states);
    if (action == "recordPresentation") return recording_session::open_presentation_recording_launcher(app, program_states, program_states);
    if (action == "recordStop" || action == "recordPause") return control_recording(app, program_states, action == "recordStop");
    if (action == "copyLast") {
      auto copied = capture::copy_last_result(app, program_states, program_states);
      // Only success or the error goes back to the panel; the copied result itself is dropped.
      return copied ? Status{} : Status(copied.error());
    }
    if (action == "settings" || action == "stitch" || action == "gallery") {
      // Settings passes no page name, while "gallery" or "stitch" is passed on as an owned string.
      show_main_window(app, program_states, action == "settings" ? std::nullopt : std::optional<std::string>(std::string(action)));
      return {};
    }
    const Language language = current_language(program_states);
    if (action == "clearTextGroup") {
      auto removed = services->clear_ocr_text_group(app);
      // A failed clear is shown as 0 removed, and the action still returns success.
      show_notification(app, program_states, ocr_group_cleared_message(language, removed.ok() ? *removed : 0),
                        NotificationTarget::General);
      return {};
    }
    // "clearScreenshotGroup": told even when nothing was there.
    auto removed = services->clear_screenshot_group(app);
    show_notification(app, program_states, screenshot_group_cleared_message(language, removed.ok() ? *removed : 0),
                      NotificationTarget::Stitch);
    return {};
  }

 private:
  // The program's records, which outlive the panel's actions.
  ProgramStates& program_states;
};

}  // namespace

// Replaces any actions installed before. The object keeps a reference, so the states passed here
// must outlive it.
void install_quick_overlay_actions(ProgramStates& program_states) {
  program_states.quick_overlay_actions = std::make_shared<ShellQuickOverlayActions>(program_states);
}

}  // namespace vexlo::app
