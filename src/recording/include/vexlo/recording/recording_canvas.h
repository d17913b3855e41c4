#pragma once
// What a recording captures and where its picture lies in the output frame.

#include <cstdint>

namespace vexlo::recording {

struct RecordingRegion {
  bool window = false;         // a window target follows one top-level window
  std::uint64_t window_id = 0;  // only for a window target
  std::uint32_t screenNumber = 0;
  std::int32_t x = 0, y = 0;  // physical desktop pixels
  std::uint32_t width = 0, height = 0;
  float scaleFactor = 1.0f;
};

// A region with the placement of its picture inside the output frame.
struct RecordingCanvas {
  RecordingRegion region;
  std::uint32_t outputLeft = 0, outputTop = 0, outputWidth = 0, outputHeight = 0;
  std::uint32_t canvasWidth = 0, canvasHeight = 0;
};

// Same canvas size, desktop rectangle, monitor, scale factor, target (for a
// window the same window) and placement.
bool same_canvas(const RecordingCanvas& a, const RecordingCanvas& b);

// The region's picture centred in a W x H frame, as large as fits: even
// offsets and sizes, a side never below 2.
RecordingCanvas fit_region_to_canvas(const RecordingRegion& region, std::uint32_t canvasWidth,
                                     std::uint32_t canvasHeight);

}  // namespace vexlo::recording
