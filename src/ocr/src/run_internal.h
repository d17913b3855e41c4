#pragma once
// The run's decisions, apart from the models.

#include <cstdint>
#include <vector>

#include "vexlo/ocr/ocr.h"

namespace vexlo::ocr {

// The smaller of a box's mean width (top and bottom sides) and mean height
// (left and right sides).
float box_short_side(const DetectedBox& box);

// Whether the 640 pass over an image whose longer side is `longer_side`
// stands: at least 12 boxes, nine in ten of them at least 11 pixels on their
// short side at that scale.
bool coarse_pass_suffices(const std::vector<DetectedBox>& boxes, std::uint32_t longer_side);

// Whether the area's top or bottom edge runs through the letters of the
// line in `box` (the line is only partly in the area), rather than past the
// tips of its capitals or below it. `rgb` is the area's image, 8-bit RGB.
bool cut_by_area_edge(const ImageView& rgb, const DetectedBox& box);

// Stable sort by the block order.
void sort_ocr_blocks(std::vector<OcrTextBlock>& blocks, BlockOrder order);

}  // namespace vexlo::ocr
