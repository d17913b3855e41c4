#pragma once
// Window pictures have rounded, antialiased corners whose pixels are partly
// transparent and premultiplied; encoded as they are they leave a dark halo.
// Each such pixel near a corner takes the straight colour of the most opaque
// pixel found walking inward; opaque pixels stay exactly as they are.

#include "vexlo/platform/recording_frames.h"

namespace vexlo::recording {

// max(1, min(64, min(width, height) / 4)).
std::uint32_t window_alpha_repair_radius(std::uint32_t width, std::uint32_t height);

// The window picture sizes the repair serves, 2 to 16384 pixels a side;
// another is refused with "unsupported window-alpha texture dimensions WxH".
Status check_window_alpha_dimensions(std::uint32_t width, std::uint32_t height);

// Repairs `frame` in place; every output pixel is opaque.
void apply_window_alpha(platform::BgraFrame& frame);

}  // namespace vexlo::recording
