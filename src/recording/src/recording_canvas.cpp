// Placement of a recorded area inside the output frame.
#include "vexlo/recording/recording_canvas.h"

#include <algorithm>

namespace vexlo::recording {
namespace {

// Clears the lowest bit and keeps at least 2: 607 gives 606, and 0 to 3 all give 2.
std::uint32_t even_side(std::uint64_t v) {
  const std::uint64_t even = v & ~std::uint64_t{1};
  return static_cast<std::uint32_t>(even >= 3 ? even : 2);
}

// The margin is rounded down to an even number: a side of 606 in 1080 leaves 237, placed at 236.
std::uint32_t centred(std::uint32_t frame, std::uint32_t side) {
  return side > frame ? 0 : ((frame - side) / 2) & ~1u;
}

}  // namespace

// The window id counts only when both regions are windows.
bool same_canvas(const RecordingCanvas& a, const RecordingCanvas& b) {
  const RecordingRegion &ra = a.region, &rb = b.region;
  return a.canvasWidth == b.canvasWidth && a.canvasHeight == b.canvasHeight && ra.x == rb.x && ra.y == rb.y &&
         ra.width == rb.width && ra.height == rb.height && ra.screenNumber == rb.screenNumber &&
         ra.scaleFactor == rb.scaleFactor && ra.window == rb.window && (!ra.window || ra.window_id == rb.window_id) &&
         a.outputLeft == b.outputLeft && a.outputTop == b.outputTop && a.outputWidth == b.outputWidth &&
         a.outputHeight == b.outputHeight;
}

RecordingCanvas fit_region_to_canvas(const RecordingRegion& region, std::uint32_t canvasWidth,
                                     std::uint32_t canvasHeight) {
  const std::uint64_t w = region.width, h = region.height, W = canvasWidth, H = canvasHeight;
  RecordingCanvas c;
  c.region = region;
  c.canvasWidth = canvasWidth;
  c.canvasHeight = canvasHeight;
  // Compares the aspect ratios by cross products, in 64 bits so that two 32-bit sides cannot
  // overflow. A 1600 x 600 region on 1920 x 1080 gives 1,728,000 against 1,152,000, so it fills
  // the width, gets height 720 and starts at top 180. Otherwise the height is filled and the bars
  // are at the sides.
  if (H * w > W * h) {
    c.outputWidth = canvasWidth;
    c.outputHeight = even_side(W * h / std::max<std::uint64_t>(w, 1));
  } else {
    c.outputHeight = canvasHeight;
    c.outputWidth = even_side(H * w / std::max<std::uint64_t>(h, 1));
  }
  c.outputLeft = centred(canvasWidth, c.outputWidth);
  c.outputTop = centred(canvasHeight, c.outputHeight);
  return c;
}

}  // namespace vexlo::recording
