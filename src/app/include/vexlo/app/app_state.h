#pragma once
// AppState: the in-memory state of the desktop side that is not the
// settings' own. The settings, usage statistics, settings clipboard and the
// two shortcut flags (`shortcut_recording`, `global_shortcuts_paused`) live
// in the managed `settings::SettingsState`; the records of capture, groups
// and recording join this one as their subsystems land.
//
// Flags are single atomic bytes; a flag that guards a start is taken with
// an exchange so that one caller wins.

#include <atomic>
#include <memory>
#include <string_view>

namespace vexlo::app {

struct AppState {
  // Capture.
  std::atomic<bool> capture_active{false};
  std::atomic<bool> image_capture{false};
  std::atomic<bool> group_capture{false};
  std::atomic<bool> main_window_was_visible{false};
  std::atomic<bool> overlay_payload_served{false};
  // Quick-access window.
  std::atomic<bool> quick_overlay_hidden{false};
  // Recording windows.
  std::atomic<bool> region_change_active{false};
  std::atomic<bool> recording_frame_ready{false};
  std::atomic<bool> recording_controls_ready{false};
  std::atomic<bool> camera_preview_ready{false};
  std::atomic<bool> camera_preview_moved_by_user{false};
};

std::shared_ptr<AppState> create_app_state();

// The page-load hook of the recording windows: the start of a load clears
// the readiness of that window's page (it reports again once loaded); the
// end of a load and other windows change nothing.
void clear_recording_overlay_ready(AppState& state, std::string_view label, bool load_started);

}  // namespace vexlo::app
