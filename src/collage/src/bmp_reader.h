/*
 * Declares the decoder that turns a bitmap's bytes into RGBA pixels.
 */
#pragma once
#include <string_view>

#include "vexlo/image_codec/image_codec.h"
#include "vexlo/core/result.h"

namespace vexlo::collage {

Result<capture::RgbaImage> decode_bmp(std::string_view bytes);

}  // namespace vexlo::collage
