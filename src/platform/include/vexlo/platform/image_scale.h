#pragma once
// Resampling still RGBA pictures from one size to another in one pass.

#include <cstdint>
#include <memory>

#include "vexlo/core/result.h"

namespace vexlo::platform {

// Area averaging keeps thin lines visible when shrinking (bilinear when
// enlarging); Lanczos keeps edges crisp both ways, colour at full
// resolution throughout.
enum class ScaleKernel : std::uint8_t { Area, Lanczos };

// The scaler's refusals, codes only: it takes no such pair of sizes (ratios
// of several thousand), a side has more than INT_MAX / 4 pixels, fewer rows
// came out than asked for.
inline constexpr const char* kScaleRatio = "SCALE_RATIO";
inline constexpr const char* kScaleTooLarge = "SCALE_TOO_LARGE";
inline constexpr const char* kScaleIncomplete = "SCALE_INCOMPLETE";

class RgbaScaler {
 public:
  // Both sizes at least one pixel each way. Refused before any pixel
  // memory is needed, so a caller can try smaller steps.
  static Result<std::unique_ptr<RgbaScaler>> create(std::uint32_t source_width, std::uint32_t source_height,
                                                    std::uint32_t width, std::uint32_t height, ScaleKernel kernel);
  virtual ~RgbaScaler() = default;
  // `source` is source_width * 4 bytes a row, `out` width * 4.
  virtual Status scale(const std::uint8_t* source, std::uint8_t* out) = 0;
};

}  // namespace vexlo::platform
