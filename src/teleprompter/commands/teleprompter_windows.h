#pragma once
// What the teleprompter's window commands need from the program's shell:
// building the window (hidden, on top) when it is missing, and the two
// placed-by-the-user marks. Setup registers one as a managed state.

#include <atomic>
#include <functional>

#include "vexlo/core/result.h"

namespace vexlo::teleprompter {

inline constexpr const char* kTeleprompterWindow = "recording-teleprompter";
inline constexpr const char* kCameraPreviewWindow = "recording-camera-preview";

struct TeleprompterWindows {
  // Builds "recording-teleprompter" hidden when it does not exist; main thread.
  std::function<Status()> ensure_window;
  // The camera preview was moved by hand: showing it keeps its place.
  std::function<void()> mark_camera_preview_moved;
  // Set by the first drag or resize; from then on showing keeps the user's
  // place (clamped) instead of the default one. Never cleared.
  std::atomic<bool> moved_by_user{false};
};

}  // namespace vexlo::teleprompter
