#pragma once
// Helpers shared by the capture side's sources.

#include <optional>
#include <string>

#include "vexlo/capture/capture_state.h"
#include "vexlo/capture/screenshot_sound.h"
#include "vexlo/commands/app.h"
#include "vexlo/core/localized.h"
#include "vexlo/core/result.h"
#include "vexlo/platform/main_loop.h"
#include "vexlo/settings/settings_document.h"
#include "vexlo/settings/settings_service.h"
#include "vexlo/settings/settings_states.h"

namespace vexlo::capture {
struct CaptureStates;
}
namespace vexlo::settings {
struct SettingsStates;
}

namespace vexlo::capture {

// A recognition asked for without the OCR models; scripts/setup.sh installs them.
inline constexpr LocalizedText kOcrModelsMissing{"OCR-модели не найдены. Запустите scripts/setup.sh",
                                                 "OCR-моделі не знайдено. Запустіть scripts/setup.sh",
                                                 "OCR models were not found. Run scripts/setup.sh"};

// An upper-case code the page receives as it is.
inline Error code_error(std::string code) { return make_error(std::move(code), ""); }
// A message for the user (the page receives the text).
inline Error message_error(std::string text) { return make_error(kCaptureMessage, std::move(text)); }

// Keeps a window call's failure only when the main loop did not answer it;
// the window's own failures are dropped where the capture goes on without.
inline Status main_loop_failure(Status s) {
  if (s.ok() || !platform::is_main_loop_failure(s.error())) return {};
  return s;
}

inline settings::Settings settings_snapshot(commands::App&, settings::SettingsStates& settings_states) {
  auto state = settings_states.settings;
  return state ? state->snapshot() : settings::Settings{};
}

// Shows the windows hidden for the capture and releases the capture's
// lease, taken out of the records by `CaptureState::end_capture`. Never
// called under a capture lock: window work waits for the main thread.
void restore_windows(commands::App& app, CaptureStates& capture_states, CaptureState& state, std::optional<update_safety::UpdateLease> work);

}  // namespace vexlo::capture
