#pragma once
// The strict check of a PNG image a page hands over for storage: size and
// signature first, then the header's dimensions, then a full decode under
// the decoder's own limits, so nothing oversized is ever decoded.

#include <cstdint>
#include <string_view>

#include "vexlo/nle/saving/update_codes.h"

namespace vexlo::nle::reels {


inline constexpr std::size_t kMaxImageBytes = 32u * 1024 * 1024;
inline constexpr std::uint32_t kMaxImageSide = 16384;
inline constexpr std::uint64_t kMaxImagePixels = 36'000'000;
inline constexpr std::size_t kDecodeAllocationLimit = 256u * 1024 * 1024;
inline constexpr std::string_view kNotPngText = "Expected a PNG image up to 32 MB";
inline constexpr std::string_view kTooLargeText = "Image is too large";

// The decoder's message when the header or the image cannot be read.
Status check_png_image(std::string_view bytes);

}  // namespace vexlo::nle::reels
