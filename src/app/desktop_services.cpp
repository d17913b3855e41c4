// The services behind the tray and the shortcuts in this program.
#include "collage_commands.h"
#include "ocr_commands.h"
#include "vexlo/app/shell.h"
#include "vexlo/capture/capture_session.h"
#include "vexlo/recording_session/recording_actions.h"
#include "vexlo/update_safety/register_commands.h"

namespace vexlo::app {
namespace {

// Builds the refusal for a service whose record is not set. For example, "the text group" gives
// "the text group is not part of this program yet" under the kServiceUnavailable code, on which
// tray entries and shortcuts do nothing.
Error unavailable(const char* subsystem) {
  return make_error(kServiceUnavailable, std::string(subsystem) + " is not part of this program yet");
}

// The recorder shows its own refusals.
Status recording_shortcut(commands::App& app, ProgramStates& program_states, recording_session::RecordingShortcut shortcut) {
  recording_session::run_recording_shortcut(app, program_states, program_states, program_states, program_states,
                                            shortcut);
  // An empty Status is success, so the tray and the shortcuts see the action as done whatever the
  // recorder decided, and have no error to show a second time.
  return {};
}

class ProgramDesktopServices final : public DesktopServices {
 public:
  explicit ProgramDesktopServices(ProgramStates& states) : program_states(states) {}

  Status begin_capture_overlays(commands::App& app, bool screenshot, bool group) override {
    // Without `screenshot` the capture recognizes instead; `group` passes through unchanged. So
    // (false, true) starts a Recognize capture with the group flag set.
    return capture::begin_capture_overlays(
        app, program_states, program_states, program_states, screenshot ? capture::CaptureMode::Screenshot : capture::CaptureMode::Recognize, group);
  }
  Status copy_last_result(commands::App& app) override {
    // A failure leaves here with its own error; a success carries nothing further to the caller.
    VX_TRY(capture::copy_last_result(app, program_states, program_states));
    return {};
  }
  Result<std::size_t> clear_screenshot_group(commands::App&) override {
    // Read once into a local, so that the check and the call below use the same record. It is
    // empty until the capture states are set up.
    auto group = program_states.screenshot_group;
    if (!group) return unavailable("the screenshot group");
    return group->state->clear();
  }
  Result<std::size_t> clear_ocr_text_group(commands::App& app) override {
    auto text = program_states.ocr;
    if (!text) return unavailable("the text group");
    return ocr::clear_text_group(app, *text);
  }
  Status start_quick_recording(commands::App& app) override {
    return recording_shortcut(app, program_states, recording_session::RecordingShortcut::QuickRecord);
  }
  Status start_presentation_recording(commands::App& app) override {
    return recording_shortcut(app, program_states, recording_session::RecordingShortcut::PresentationRecord);
  }
  Status toggle_recording_pause(commands::App& app) override {
    return recording_shortcut(app, program_states, recording_session::RecordingShortcut::Pause);
  }
  Status stop_recording(commands::App& app) override {
    return recording_shortcut(app, program_states, recording_session::RecordingShortcut::Stop);
  }
  Status observe_window(commands::App& app, const std::string& label) override {
    (void)app;
    // Runs on each page load, so the same label can arrive again when a window reloads.
    return update_safety::observe_window(program_states, label);
  }

 private:
  // The program's records, which outlive its services.
  ProgramStates& program_states;
};

}  // namespace

std::shared_ptr<DesktopServices> make_desktop_services(ProgramStates& program_states) {
  // Sharing the service does not extend the life of `program_states`, which it holds only by
  // reference.
  return std::make_shared<ProgramDesktopServices>(program_states);
}

}  // namespace vexlo::app
