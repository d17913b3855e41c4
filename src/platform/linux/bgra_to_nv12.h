#pragma once
// BGRA (full-range RGB, the fourth byte ignored) to NV12 in BT.709 limited
// range at the same size: each 2×2 block shares the chroma of its average.

#include <cstddef>
#include <cstdint>

namespace vexlo::platform {

// `width` and `height` are even; strides are in bytes.
void bgra_to_nv12_bt709(const std::uint8_t* src, std::size_t src_stride, std::uint32_t width, std::uint32_t height,
                        std::uint8_t* y, std::size_t y_stride, std::uint8_t* uv, std::size_t uv_stride);

}  // namespace vexlo::platform
