#pragma once
// A still capture from start to end: freezing the monitors behind one
// overlay window each, the overlay pages' payload and frame, the admissions
// that decide which window may finish, the completions and their results.
//
// Everything reaches the application through its managed states:
// `CaptureState` (the records), `CaptureDesktop` (its windows),
// `CaptureServices` (neighbouring subsystems), `settings::SettingsState`,
// `update_safety::UpdateSafety` and the `OverlayUpdateGate`.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vexlo/capture/capture_state.h"
#include "vexlo/capture/selection.h"
#include "vexlo/commands/app.h"
#include "vexlo/commands/call.h"
#include "vexlo/core/result.h"

namespace vexlo::capture {
struct CaptureStates;
}
namespace vexlo::media {
struct MediaStates;
}
namespace vexlo::settings {
struct SettingsStates;
}
namespace vexlo::update_safety {
struct UpdateSafetyStates;
}

namespace vexlo::capture {

inline constexpr const char* kCaptureWorkAlreadyActive = "CAPTURE_WORK_ALREADY_ACTIVE";
inline constexpr const char* kCaptureWorkRequired = "CAPTURE_WORK_REQUIRED";
inline constexpr const char* kCaptureAdmissionRequired = "CAPTURE_ADMISSION_REQUIRED";
inline constexpr const char* kCaptureCallerRejected = "CAPTURE_CALLER_REJECTED";
inline constexpr const char* kCaptureAdmissionInvalid = "CAPTURE_ADMISSION_INVALID";
inline constexpr const char* kOcrAdmissionRequired = "OCR_ADMISSION_REQUIRED";
inline constexpr const char* kOcrCallerRejected = "OCR_CALLER_REJECTED";
inline constexpr const char* kOcrAdmissionInvalid = "OCR_ADMISSION_INVALID";
inline constexpr const char* kOcrNonceUnavailable = "OCR_NONCE_UNAVAILABLE";
inline constexpr const char* kCollageAdmissionRequired = "COLLAGE_ADMISSION_REQUIRED";

// The monitor number of an overlay window's label: "overlay-" and an
// unsigned decimal that fits 64 bits, an optional "+" before it.
std::optional<std::uint64_t> overlay_monitor_number(std::string_view label);
// True when the label is exactly "overlay-" and n in plain decimal.
bool is_canonical_overlay_label(std::string_view label, std::uint64_t n);

// Consumes the admission when the caller is one of its overlays.
Result<ScreenshotAdmissionMode> check_capture_caller(std::optional<ScreenshotAdmission>& admission,
                                                     std::string_view label);
// Consumes the OCR admission when nonce, screen and window match.
Result<OcrCaptureBinding> check_ocr_caller(std::optional<OcrAdmission>& admission, std::string_view label,
                                           std::uint64_t screen, std::string_view nonce);
// Stores a new OCR admission; "OCR_ADMISSION_INVALID" when one is open, the
// count is 0 or the nonce is empty.
Status issue_ocr_admission(std::optional<OcrAdmission>& admission, std::uint64_t count, std::string nonce,
                           const OcrCaptureBinding& binding);

// A random GUID in its 36-character hyphenated form.
Result<std::string> new_guid();

Status begin_capture_overlays(commands::App& app, settings::SettingsStates& settings_states, update_safety::UpdateSafetyStates& safety_states, CaptureStates& capture_states, CaptureMode mode, bool flag);

// One item of the screenshot group as a one-frame capture in "overlay-0",
// fitted into 88 % x 84 % of the monitor and centred; completing it
// replaces the item's picture. Every failure ends the capture and clears
// the item marker.
Status open_group_item_in_editor(commands::App& app, settings::SettingsStates& settings_states, update_safety::UpdateSafetyStates& safety_states, CaptureStates& capture_states, std::uint64_t item_id);
Status create_capture_overlay_windows(commands::App& app, CaptureStates& capture_states);
void hide_capture_overlays(commands::App& app, CaptureStates& capture_states);
void hide_quick_overlay(commands::App& app, CaptureStates& capture_states);
void cancel_capture(commands::App& app, CaptureStates& capture_states);
// Ends the capture's records; windows hidden for it come back.
void end_overlay_capture_session(commands::App& app, CaptureStates& capture_states);
// Ends the capture's records as a recording of the chosen area starts: the
// windows hidden for the capture (the main window, the quick-access
// button) stay hidden until the recording ends and
// `restore_windows_after_recording` brings them back.
void hand_overlay_capture_to_recording(commands::App& app, CaptureStates& capture_states);
void restore_windows_after_recording(commands::App& app, CaptureStates& capture_states);

Status show_overlay(commands::App& app, CaptureStates& capture_states, const commands::Window& window);
Result<std::string> get_overlay_payload(commands::App& app, settings::SettingsStates& settings_states, CaptureStates& capture_states, const commands::Window& window);
Result<std::string> get_overlay_frame(commands::App& app, CaptureStates& capture_states, const commands::Window& window);
Result<std::string> complete_screenshot(commands::App& app, settings::SettingsStates& settings_states, CaptureStates& capture_states, const commands::Window& window,
                                        const ScreenshotSubmission& submission);
Result<std::string> complete_selection(commands::App& app, settings::SettingsStates& settings_states, CaptureStates& capture_states, const commands::Window& window, const Selection& selection);
std::optional<std::string> get_last_result(commands::App& app, CaptureStates& capture_states);
Result<std::uint64_t> copy_last_result(commands::App& app, settings::SettingsStates& settings_states, CaptureStates& capture_states);
Status play_screenshot_feedback_for(commands::App& app, settings::SettingsStates& settings_states);

// Registers every command of the capture side.
}  // namespace vexlo::capture

namespace vexlo::commands {
class CommandTable;
}

namespace vexlo::capture {
void register_capture_commands(commands::CommandTable& table, settings::SettingsStates& settings_states, media::MediaStates& media_states, update_safety::UpdateSafetyStates& safety_states, CaptureStates& capture_states);
}  // namespace vexlo::capture
