/*
 * Creates the shared application state and, when a recording window's page starts loading, clears
 * that window's ready flag; finished loads and other labels change nothing.
 */
#include "vexlo/app/app_state.h"

namespace vexlo::app {

std::shared_ptr<AppState> create_app_state() { return std::make_shared<AppState>(); }

void clear_recording_overlay_ready(AppState& state, std::string_view label, bool load_started) {
  if (!load_started) return;
  if (label == "recording-frame") state.recording_frame_ready = false;
  else if (label == "recording-controls") state.recording_controls_ready = false;
  else if (label == "recording-camera-preview") state.camera_preview_ready = false;
}

}  // namespace vexlo::app
