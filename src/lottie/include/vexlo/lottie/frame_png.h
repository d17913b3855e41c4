#pragma once
// PNG pictures of rendered frames.

#include <cstdint>
#include <span>
#include <string>

#include "vexlo/core/result.h"

namespace vexlo::lottie {

// 8-bit RGBA with straight alpha, rows of width·4 bytes; the error message
// is the encoder's.
Result<std::string> encode_rgba_png(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height);

}  // namespace vexlo::lottie
