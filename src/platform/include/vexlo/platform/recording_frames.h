#pragma once
// The picture side of a screen recording: a source that grabs an area of
// the screen or one window at the recording's frame rate, and the converter
// from its BGRA pictures to the encoder's NV12 (BT.709, limited range),
// with the crop of the recorded part and its placement in the output.

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "vexlo/core/result.h"
#include "vexlo/platform/media_writer.h"

namespace vexlo::platform {

inline constexpr const char* kFrameSourceError = "FRAME_SOURCE";

// 8-bit BGRA rows, top to bottom, `stride` bytes apart.
struct BgraFrame {
  std::uint32_t width = 0, height = 0, stride = 0;
  std::vector<std::uint8_t> pixels;
  // The tick of the source's frame clock the picture stands for (the newest
  // one that had come when it was grabbed): CLOCK_MONOTONIC in 100 ns. Ticks
  // are exact, so the recorder's wake-up and grab jitter never moves a
  // picture onto another output stamp.
  std::int64_t time = 0;
};

struct FrameSourceTarget {
  bool window = false;
  std::uint64_t window_id = 0;  // window targets
  std::int32_t x = 0, y = 0;    // area targets, in root-window pixels
  std::uint32_t width = 0, height = 0;
};

// Left, top, right, bottom inside the source's pictures.
struct CropRect {
  std::int32_t left = 0, top = 0, right = 0, bottom = 0;
};

class RecordingFrameSource {
 public:
  virtual ~RecordingFrameSource() = default;
  // The next picture, grabbed on the source's frame clock; none when the
  // wait would run past `timeout_ms`.
  virtual Result<std::optional<BgraFrame>> next_frame(std::uint32_t timeout_ms) = 0;
  // Drops anything already grabbed and waiting.
  virtual void discard_queued() = 0;
  // A picture's pixels the caller is done with, to grab into again instead
  // of a fresh (zeroed, page-faulting) buffer on every frame.
  virtual void reuse(std::vector<std::uint8_t> pixels) = 0;
  // The part of each picture that is the recording target.
  virtual CropRect crop() const = 0;
  // Pictures lost because the recorder did not take them in time.
  virtual std::uint64_t dropped_frames() const = 0;
  // A screen-area source's picture of another area, grabbed now, or why that
  // area cannot be recorded; the source stays on its area until `aim`.
  virtual Result<BgraFrame> grab_area(const FrameSourceTarget& area) = 0;
  virtual void aim(const FrameSourceTarget& area) = 0;
  // The capture method in use, for the diagnostics log: "x11-composite" (a
  // window's own pixels), "x11-shm" (the screen through shared memory) or
  // "x11-getimage" (plain image requests, the fallback).
  virtual std::string_view backend() const = 0;
  // What the pictures show on the desktop: for a window, its own rectangle
  // when the source opened (the window manager's frame is not in them);
  // for a screen area, the area.
  virtual FrameSourceTarget recorded() const = 0;
};

// `draw_pointer` draws the mouse pointer into the pictures.
Result<std::unique_ptr<RecordingFrameSource>> open_recording_frame_source(const FrameSourceTarget& target,
                                                                          bool draw_pointer, std::uint32_t fps);

// Where the cropped picture lands in the output frame; the rest is black.
struct Placement {
  std::uint32_t x = 0, y = 0, width = 0, height = 0;
};

class FrameConverter {
 public:
  virtual ~FrameConverter() = default;
  // Writes into `storage` (a spare picture's bytes, whatever they hold),
  // grown or cut to the picture's size.
  virtual Result<Nv12Frame> convert(const BgraFrame& frame, std::vector<std::uint8_t> storage) = 0;
  Result<Nv12Frame> convert(const BgraFrame& frame) { return convert(frame, {}); }
  virtual void set_rects(const CropRect& source, const Placement& destination) = 0;
  // Pictures of another size from now on (the output keeps its size).
  virtual void set_input(std::uint32_t width, std::uint32_t height, const CropRect& source,
                         const Placement& destination) = 0;
};

Result<std::unique_ptr<FrameConverter>> create_frame_converter(std::uint32_t input_width, std::uint32_t input_height,
                                                               const CropRect& crop, std::uint32_t output_width,
                                                               std::uint32_t output_height);

}  // namespace vexlo::platform
