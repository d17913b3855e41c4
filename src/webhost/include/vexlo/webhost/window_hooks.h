#pragma once
// Script hooks that pages define on their window object and the native side
// calls by evaluating script in the window.

#include <optional>
#include <string>
#include <string_view>

#include "vexlo/core/json.h"

namespace vexlo::webhost {

// Set before a capture overlay's scripts run; its presence selects the
// overlay mode of the main bundle.
inline constexpr std::string_view kOverlayFlag = "__VEXLO_OVERLAY__";
inline constexpr std::string_view kResetHook = "__VEXLO_RESET__";
inline constexpr std::string_view kQuickRefreshHook = "__VEXLO_QUICK_REFRESH__";
inline constexpr std::string_view kHandoffThemeHook = "__VEXLO_HANDOFF_THEME__";
inline constexpr std::string_view kPresentationMenuHook = "__VEXLO_PRESENTATION_MENU__";
inline constexpr std::string_view kRecordingLauncherHandoffHook = "__VEXLO_RECORDING_LAUNCHER_HANDOFF__";
inline constexpr std::string_view kQuickLayoutHook = "__VEXLO_QUICK_LAYOUT__";
inline constexpr std::string_view kNleNavigateEvent = "vexlo:nle-navigate";

// Pages define their hooks once their entry module has run, so a call waits
// up to 120 × 16 ms for the function before calling it with one argument
// (none when `argument` is empty). A hook that never appears is not called.
inline constexpr int kHookWaitTries = 120;
inline constexpr int kHookWaitIntervalMs = 16;
std::string hook_call_script(std::string_view hook, const std::optional<json::Value>& argument = std::nullopt);

// Marks a window as a capture overlay; installed to run before page scripts.
std::string overlay_flag_script();

// Asks the editor page to navigate to another address of its own.
std::string nle_navigate_script(std::string_view address);

}  // namespace vexlo::webhost
