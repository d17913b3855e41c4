#pragma once
// A frame rate as the document and the media probes both give it: a ratio,
// so 30000/1001 stays exact.
#include <cstdint>

namespace vexlo::nle {

struct FrameRate {
  std::uint32_t numerator = 0;
  std::uint32_t denominator = 0;
};

}  // namespace vexlo::nle
