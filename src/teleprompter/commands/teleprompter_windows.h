#pragma once
// What the teleprompter's window commands need from the program's shell:
// building the window (hidden, on top) when it is missing, and the two
// placed-by-the-user marks. Setup registers one as a managed state.

#include <atomic>
#include <string>

#include "vexlo/core/result.h"

namespace vexlo::teleprompter {

inline constexpr const char* kTeleprompterWindow = "recording-teleprompter";
inline constexpr const char* kCameraPreviewWindow = "recording-camera-preview";

class TeleprompterWindows {
 public:
  virtual ~TeleprompterWindows() = default;
  // Builds "recording-teleprompter" hidden when it does not exist; main thread.
  virtual Status ensure_window() = 0;
  // The camera preview was moved by hand: showing it keeps its place.
  virtual void mark_camera_preview_moved() = 0;
  // Set by the first drag or resize; from then on showing keeps the user's
  // place (clamped) instead of the default one. Never cleared.
  std::atomic<bool> moved_by_user{false};
};

// No shell: the window cannot be built, and there is no preview to mark.
class UnbuiltTeleprompterWindows : public TeleprompterWindows {
 public:
  Status ensure_window() override {
    return make_error("TELEPROMPTER_WINDOW", std::string("the teleprompter window cannot be built"));
  }
  void mark_camera_preview_moved() override {}
};

}  // namespace vexlo::teleprompter
