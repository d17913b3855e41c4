#pragma once
// What the presentation input sampler asks of the desktop on its own thread:
// the pointer's position, the left button (down now, and pressed since the
// previous look so a click between two samples is not lost), and whether a
// recorded window can be seen and is the one under the pointer. Each probe
// has a display connection of its own.

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "vexlo/core/result.h"

namespace vexlo::platform {

struct ScreenRect {
  std::int32_t left = 0, top = 0, right = 0, bottom = 0;
};

struct LeftButtonState {
  bool down = false;                // held now
  bool pressed_since_last = false;  // a press began since the previous call
};

class InputSamplingProbe {
 public:
  virtual ~InputSamplingProbe() = default;
  // Root coordinates in physical pixels; none when they cannot be read.
  virtual std::optional<std::pair<int, int>> cursor() = 0;
  virtual LeftButtonState left_button() = 0;
  // The window's own rectangle on the desktop (the picture a window
  // recording holds, without the window manager's frame) while it exists,
  // is viewable and not hidden (minimised); none otherwise.
  virtual std::optional<ScreenRect> window_frame(std::uint64_t window) = 0;
  // Whether the top-most window under the point is `window` or holds it.
  virtual bool window_at_point_is(std::uint64_t window, int x, int y) = 0;
};

Result<std::unique_ptr<InputSamplingProbe>> open_input_sampling_probe();

}  // namespace vexlo::platform
