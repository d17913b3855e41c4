#pragma once
// Preview frames narrower than the output, when the editor asks for them:
// the captured PNG scaled down with a triangle filter.

#include <cstdint>
#include <optional>
#include <string>

#include "vexlo/core/result.h"

namespace vexlo::nle::motion {

struct MotionPreviewPicture {
  std::string png;
  std::uint32_t width = 0, height = 0;
};

// Unchanged unless 16 <= max_width < width; then max_width wide and the
// height in proportion (rounded half up, at least 1). Errors are
// "MOTION_CAPTURE: …" with the image library's text.
Result<MotionPreviewPicture> shrink_motion_preview(std::string png, std::uint32_t width, std::uint32_t height,
                                                   std::optional<std::uint32_t> max_width);

}  // namespace vexlo::nle::motion
