#pragma once
// Text detection: finds text lines as rotated quadrilaterals.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "vexlo/core/result.h"
#include "vexlo/ocr/ocr.h"

namespace vexlo::ocr {

// Boxes in the order their contours were found, or the model error. The
// caller holds the engine's detection lock (OcrSession::detect does).
Result<std::vector<DetectedBox>> detect_text_boxes(const OcrEngine& engine, const ImageView& image,
                                                   std::uint32_t size_limit);

struct MinAreaBox {
  std::array<OcrPoint, 4> corners{};  // top-left, top-right, bottom-right, bottom-left
  float short_side = 0;
};
MinAreaBox min_area_box(const std::vector<OcrPoint>& points);

// The steps after the model, on a probability map of map_width × map_height
// values row by row: threshold, contours, boxes, scores, growth and the
// mapping back to an image of image_width × image_height scaled by `scale`.
std::vector<DetectedBox> boxes_from_probability_map(const float* map, std::uint32_t map_width,
                                                    std::uint32_t map_height, float scale,
                                                    std::uint32_t image_width,
                                                    std::uint32_t image_height);

// Mean map probability inside the quadrilateral (map coordinates).
float box_score(const float* map, std::uint32_t map_width, std::uint32_t map_height,
                const std::array<OcrPoint, 4>& corners);
// How far a box is grown outward: area × 2 / max(perimeter, 1).
float unclip_distance(const std::array<OcrPoint, 4>& corners);
// The box grown by `distance` with round joins, as min_area_box; nothing when
// the offset gives no polygon.
std::optional<MinAreaBox> unclip_box(const std::array<OcrPoint, 4>& corners, float distance);

// Size of the detection input for an image: the resized size and the padded
// (multiple of 32) size.
struct DetectionGeometry {
  float scale = 1;
  std::uint32_t resized_width = 0, resized_height = 0;
  std::uint32_t padded_width = 0, padded_height = 0;
};
DetectionGeometry detection_geometry(std::uint32_t width, std::uint32_t height,
                                     std::uint32_t size_limit);

}  // namespace vexlo::ocr
