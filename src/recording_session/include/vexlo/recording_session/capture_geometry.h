#pragma once
// Turns the area the user picked on one monitor, in fractions of that
// monitor, into the recording area in physical desktop pixels.

#include <cstdint>

#include "vexlo/core/result.h"
#include "vexlo/recording/recording_worker.h"

namespace vexlo::recording_session {

struct CaptureMonitor {
  std::uint32_t screenNumber = 0;
  std::int32_t x = 0, y = 0;
  std::uint32_t width = 0, height = 0;
  float scaleFactor = 1.0f;
};

struct SelectionFraction {
  double x = 0, y = 0, width = 0, height = 0;
};

// Refuses with "invalid capture geometry" or "capture area is too small".
Result<recording::RecordingRegion> validate_capture_geometry(const CaptureMonitor& monitor,
                                                             const SelectionFraction& selection);

}  // namespace vexlo::recording_session
