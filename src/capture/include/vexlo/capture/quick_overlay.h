#pragma once
// The quick-access window ("quick-overlay"): a 64-pixel button that grows
// into a 280-pixel panel of actions. Its placement on the monitors, the
// refresh from the settings, the commands of its page, and the guard thread
// that opens it while Ctrl is held over it.
//
// Window operations run on the main thread; the quick-overlay lock of
// `CaptureState` is held only to copy or store `QuickOverlayState`, never
// across a window call and never together with the settings lock.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vexlo/capture/quick_overlay_state.h"
#include "vexlo/core/result.h"
#include "vexlo/platform/window_chrome.h"
#include "vexlo/settings/settings_document.h"

namespace vexlo::capture {
struct CaptureStates;
}
namespace vexlo::settings {
struct SettingsStates;
}
namespace vexlo::update_safety {
struct UpdateSafetyStates;
}

namespace vexlo::commands {
class App;
class CommandTable;
}  // namespace vexlo::commands

namespace vexlo::capture {

inline constexpr const char* kQuickOverlayLabel = "quick-overlay";
inline constexpr const char* kQuickOverlayHandoffLabel = "quick-overlay-handoff";
inline constexpr const char* kInvalidQuickOverlayWindow = "Invalid quick overlay window";
inline constexpr const char* kNoMonitor = "No monitor is available";

struct QuickOverlayGeometry {
  double scale = 1.0;
  double originX = 32, originY = 32;
  double arcStart = -90, arcSpan = 360;
  std::int32_t panel_x = 0, panel_y = 0;
  std::optional<DockEdge> dockEdge;
  bool extendRight = true, extendDown = true;
};

// Pure geometry of a collapsed button at (x, y) on these monitors.
Result<QuickOverlayGeometry> compute_quick_overlay_layout(const std::vector<platform::MonitorInfo>& monitors,
                                                          std::int32_t x, std::int32_t y);

// The page's layout object, from a geometry or from the stored state.
std::string write_quick_overlay_layout_json(const QuickOverlayGeometry& geometry);
std::string write_quick_overlay_layout_json(const QuickOverlayState& state);

// Where a refresh puts the button: the saved position, else centred on the
// main window (when given), else on the primary monitor, else on the first
// one, else (24, 160); then clamped and snapped.
std::pair<std::int32_t, std::int32_t> choose_quick_overlay_anchor(
    const settings::QuickOverlaySettings& quick, const std::optional<platform::MonitorInfo>& main_window,
    const std::vector<platform::MonitorInfo>& monitors);

// Brings the window in line with the settings: hidden (and click-through)
// when disabled or hidden for a capture, else placed, collapsed and shown.
// Main thread. When the window was expanded it tells the page
// "quick-overlay-native-collapsed" with the new layout.
Status refresh_quick_overlay(commands::App& app, settings::SettingsStates& settings_states, CaptureStates& capture_states, const settings::Settings& settings);

// 220 ms after a refresh has shown the window, a thread of the capture
// state posts `reveal_quick_overlay_again` to the main loop, which shows it
// once more, without activating it, unless it is gone, disabled or hidden
// for a capture by then.
void spawn_quick_overlay_reveal(commands::App& app, settings::SettingsStates& settings_states, CaptureStates& capture_states, bool topmost);
void reveal_quick_overlay_again(commands::App& app, settings::SettingsStates& settings_states, CaptureStates& capture_states, bool topmost);

// Clamps the window's current position, stores it in the geometry and in
// the settings, writing the settings file when `write_file` is set.
Status persist_quick_overlay_position(commands::App& app, settings::SettingsStates& settings_states, CaptureStates& capture_states, bool write_file);

// The window system moved the quick-access window. A collapsed button's
// new place is stored in memory only (a commit or a capture writes the
// file); the open panel's moves are not the button's and are ignored.
// Main thread.
void quick_overlay_moved(commands::App& app, settings::SettingsStates& settings_states, CaptureStates& capture_states);

// What the rest of the program does for the panel's actions and the
// recording phase shown on it; the application provides it.
class QuickOverlayActions {
 public:
  virtual ~QuickOverlayActions() = default;
  virtual std::string video_phase(commands::App& app) = 0;
  // A known action name; the callee's refusal text on failure.
  virtual Status run(commands::App& app, std::string_view action) = 0;
};

// The fourteen names `run_quick_overlay_action` accepts.
bool is_quick_overlay_action(std::string_view action);

// The guard thread: Ctrl held over the collapsed button asks the page to
// open; the cursor far from an open panel asks it to close. Stops (and is
// joined) when the returned owner goes.
class QuickOverlayGuard {
 public:
  virtual ~QuickOverlayGuard() = default;
};
std::unique_ptr<QuickOverlayGuard> spawn_quick_overlay_ctrl_guard(commands::App& app,
                                                                  settings::SettingsStates& settings_states,
                                                                  CaptureStates& capture_states);

void register_quick_overlay_commands(commands::CommandTable& table, settings::SettingsStates& settings_states, CaptureStates& capture_states);

}  // namespace vexlo::capture
