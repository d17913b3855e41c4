/*
 * Turns an image into text line boxes by running the detection model and tracing the regions its
 * probability map marks as text. detect_text_boxes shrinks the image, pads it, normalises it into
 * a planar tensor and hands the model's map to boxes_from_probability_map. There each contour
 * becomes a minimum-area rectangle, is scored against the map, grown outward and scaled back to
 * image pixels. Coordinates stay in map pixels until that last step, so the size limits before and
 * after it use different units. Corners pass through order_corners after each geometric step,
 * because the side measurements rely on their order.
 */
#include <algorithm>
#include <cmath>
#include <exception>
#include <vector>

#include <clipper.hpp>
#include <opencv2/imgproc.hpp>

#include "box_geometry.h"
#include "engine_state.h"
#include "image_ops.h"
#include "detection.h"
#include "vexlo/ocr/ocr.h"

namespace vexlo::ocr {
namespace {

// The comparison is strict: a map value of exactly 0.3 counts as background.
constexpr float kBinaryThreshold = 0.3f;
constexpr float kMinBoxScore = 0.6f;
constexpr float kUnclipRatio = 2.0f;
constexpr double kRoundJoinTolerance = 0.2;  // map pixels
// The first two side limits are in map pixels, before and after growth. The third is in image
// pixels, after mapping back.
constexpr float kMinBlobSide = 3.0f;
constexpr float kMinGrownSide = 5.0f;
constexpr float kMinMappedSide = 3.0f;
constexpr std::size_t kMaxContours = 1000;
// Clipper works on integers: coordinates are scaled so that the offset keeps
// sub-pixel precision.
constexpr double kClipperScale = 1000.0;

// Per-channel values in red, green, blue order, applied after a byte has been divided by 255.
constexpr float kMean[3] = {0.485f, 0.456f, 0.406f};
constexpr float kStd[3] = {0.229f, 0.224f, 0.225f};

// Two adjacent sides are enough, since the opposite sides of a rectangle are equal. The corners
// must run around the shape, or a diagonal would be measured.
float shorter_side(const std::array<OcrPoint, 4>& c) {
  const float first = distance(c[0], c[1]);
  const float second = distance(c[1], c[2]);
  if (std::isnan(first)) return first;
  return std::min(first, second);
}

// The corner order OpenCV gives is not relied on: both callers pass the result to order_corners.
std::array<OcrPoint, 4> rect_corners(const cv::RotatedRect& rect) {
  cv::Point2f pts[4];
  rect.points(pts);
  std::array<OcrPoint, 4> corners;
  for (int i = 0; i < 4; ++i) corners[i] = {pts[i].x, pts[i].y};
  return corners;
}

// 0 stays 0, 1 becomes 32, 540 becomes 544 and 960 stays 960.
std::uint32_t round_up_32(std::uint32_t v) { return (v + 31u) / 32u * 32u; }

// Rounds to a whole image pixel and keeps it inside the image. With an inverse scale of 2 and a
// size of 200, 100.3 gives 201, which is clamped to 199.
float map_back(float v, float inverse_scale, std::uint32_t size) {
  const float mapped = std::round(v * inverse_scale);
  const float top = static_cast<float>(size > 0 ? size - 1 : 0);
  return std::clamp(mapped, 0.0f, top);
}

}  // namespace

// For (30,0), (0,0), (0,10), (30,10) the sort gives (0,0), (0,10), (30,0), (30,10). The left pair
// yields top-left (0,0) and bottom-left (0,10), the right pair top-right (30,0) and bottom-right
// (30,10). The sort must be stable for the documented tie rule to hold.
std::array<OcrPoint, 4> order_corners(const std::array<OcrPoint, 4>& corners) {
  std::array<OcrPoint, 4> p = corners;
  std::stable_sort(p.begin(), p.end(), [](const OcrPoint& a, const OcrPoint& b) { return a.x < b.x; });
  const OcrPoint tl = p[0].y < p[1].y ? p[0] : p[1];
  const OcrPoint bl = p[0].y < p[1].y ? p[1] : p[0];
  const OcrPoint tr = p[2].y < p[3].y ? p[2] : p[3];
  const OcrPoint br = p[2].y < p[3].y ? p[3] : p[2];
  return {tl, tr, br, bl};
}

// With fewer than three points, or when OpenCV throws, the result is the default box. Its short
// side of 0 makes boxes_from_probability_map drop it at either size limit.
MinAreaBox min_area_box(const std::vector<OcrPoint>& points) {
  MinAreaBox box;
  if (points.size() < 3) return box;
  std::vector<cv::Point2f> cv_points;
  cv_points.reserve(points.size());
  for (const auto& p : points) cv_points.emplace_back(p.x, p.y);
  cv::RotatedRect rect;
  try {
    rect = cv::minAreaRect(cv_points);
  } catch (const cv::Exception&) {
    return box;
  }
  box.corners = order_corners(rect_corners(rect));
  box.short_side = shorter_side(box.corners);
  return box;
}

// Only ever shrinks. A 1920 × 1080 image with a limit of 960 gets scale 0.5, a resized size of 960
// × 540 and a padded size of 960 × 544. Limits below 32 count as 32.
DetectionGeometry detection_geometry(std::uint32_t width, std::uint32_t height, std::uint32_t size_limit) {
  DetectionGeometry g;
  const float longer = static_cast<float>(std::max(width, height));
  const float limit = static_cast<float>(std::max<std::uint32_t>(size_limit, 32));
  g.scale = longer > 0 ? std::min(limit / longer, 1.0f) : 1.0f;
  // Products in single precision, as the scale itself is.
  const float rw = static_cast<float>(width) * g.scale;
  const float rh = static_cast<float>(height) * g.scale;
  // The cast truncates, so a very thin image can reach 0 here: 2000 × 1 at a limit of 960 has a
  // height of 0.48. detect_text_boxes checks for that before resampling.
  g.resized_width = static_cast<std::uint32_t>(rw);
  g.resized_height = static_cast<std::uint32_t>(rh);
  g.padded_width = round_up_32(g.resized_width);
  g.padded_height = round_up_32(g.resized_height);
  return g;
}

// Fills the quadrilateral into a small mask and averages the map values under it. An empty map, or
// a mask with no pixel set, scores 0.
float box_score(const float* map, std::uint32_t map_width, std::uint32_t map_height,
                const std::array<OcrPoint, 4>& corners) {
  if (map_width == 0 || map_height == 0) return 0;
  float min_x = corners[0].x, max_x = corners[0].x, min_y = corners[0].y, max_y = corners[0].y;
  for (const auto& c : corners) {
    min_x = std::min(min_x, c.x);
    max_x = std::max(max_x, c.x);
    min_y = std::min(min_y, c.y);
    max_y = std::max(max_y, c.y);
  }
  const auto clamp_to = [](float v, std::uint32_t size) {
    if (!(v >= 0)) return 0;  // also NaN
    return static_cast<int>(std::min<float>(v, static_cast<float>(size - 1)));
  };
  const int xmin = clamp_to(std::floor(min_x), map_width);
  const int xmax = clamp_to(std::ceil(max_x), map_width);
  const int ymin = clamp_to(std::floor(min_y), map_height);
  const int ymax = clamp_to(std::ceil(max_y), map_height);
  if (xmax < xmin || ymax < ymin) return 0;

  // The mask covers only the box's clamped bounds, so its cost follows the box and not the map.
  // Polygon points are therefore shifted by xmin and ymin, and the map row below adds them back.
  cv::Mat mask = cv::Mat::zeros(ymax - ymin + 1, xmax - xmin + 1, CV_8UC1);
  std::vector<cv::Point> polygon;
  for (const auto& c : corners) {
    polygon.emplace_back(static_cast<int>(c.x - static_cast<float>(xmin)),
                         static_cast<int>(c.y - static_cast<float>(ymin)));
  }
  cv::fillPoly(mask, std::vector<std::vector<cv::Point>>{polygon}, cv::Scalar(1));
  double sum = 0;
  std::size_t count = 0;
  for (int my = 0; my < mask.rows; ++my) {
    const std::uint8_t* m = mask.ptr<std::uint8_t>(my);
    const float* row = map + static_cast<std::size_t>(ymin + my) * map_width + xmin;
    for (int mx = 0; mx < mask.cols; ++mx) {
      if (m[mx]) {
        sum += row[mx];
        ++count;
      }
    }
  }
  return count == 0 ? 0.0f : static_cast<float>(sum / static_cast<double>(count));
}

// A 100 × 20 box has area 2000 and perimeter 240, so it grows by 4000 / 240, about 16.7 map pixels
// on each side. The lower bound of 1 avoids dividing by zero when all corners coincide.
float unclip_distance(const std::array<OcrPoint, 4>& corners) {
  return quad_area(corners) * kUnclipRatio / std::max(quad_perimeter(corners), 1.0f);
}

// Offsets the polygon in scaled integers, then fits a rectangle around the rounded outline. A 100
// × 20 box grown by 16.7 ends up near 133 × 53.
std::optional<MinAreaBox> unclip_box(const std::array<OcrPoint, 4>& corners, float distance_px) {
  ClipperLib::Path path;
  for (const auto& c : corners) {
    path.emplace_back(static_cast<ClipperLib::cInt>(std::llround(c.x * kClipperScale)),
                      static_cast<ClipperLib::cInt>(std::llround(c.y * kClipperScale)));
  }
  ClipperLib::Paths grown;
  try {
    ClipperLib::ClipperOffset offset;
    // The tolerance and the distance below are lengths too, so they need the same factor as the
    // coordinates.
    offset.ArcTolerance = kRoundJoinTolerance * kClipperScale;
    offset.AddPath(path, ClipperLib::jtRound, ClipperLib::etClosedPolygon);
    offset.Execute(grown, static_cast<double>(distance_px) * kClipperScale);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  const ClipperLib::Path* largest = nullptr;
  double largest_area = -1;
  for (const auto& polygon : grown) {
    const double area = std::fabs(ClipperLib::Area(polygon));
    // The sign of Clipper's area depends on the orientation, hence the absolute value. Starting
    // from -1 lets even a polygon of area 0 be chosen.
    if (area >= largest_area) {
      largest_area = area;
      largest = &polygon;
    }
  }
  if (largest == nullptr || largest->empty()) return std::nullopt;
  std::vector<cv::Point2f> points;
  for (const auto& p : *largest) {
    points.emplace_back(static_cast<float>(p.X / kClipperScale), static_cast<float>(p.Y / kClipperScale));
  }
  cv::RotatedRect rect;
  try {
    rect = cv::minAreaRect(points);
  } catch (const cv::Exception&) {
    return std::nullopt;
  }
  const auto four = order_corners(rect_corners(rect));
  // Fitting the ordered corners again also yields the short side that the caller checks.
  return min_area_box(std::vector<OcrPoint>(four.begin(), four.end()));
}

std::vector<DetectedBox> boxes_from_probability_map(const float* map, std::uint32_t map_width,
                                                    std::uint32_t map_height, float scale,
                                                    std::uint32_t image_width,
                                                    std::uint32_t image_height) {
  std::vector<DetectedBox> boxes;
  if (map_width == 0 || map_height == 0) return boxes;
  // Wraps the caller's map without copying; it is only read here, so the const_cast changes
  // nothing.
  cv::Mat probabilities(static_cast<int>(map_height), static_cast<int>(map_width), CV_32FC1,
                        const_cast<float*>(map));
  cv::Mat binary = probabilities > kBinaryThreshold;
  std::vector<std::vector<cv::Point>> contours;
  // The list mode returns outer and hole borders alike, without nesting. Every border pixel is
  // kept, so the point count checked below is the true border length in pixels.
  cv::findContours(binary, contours, cv::RETR_LIST, cv::CHAIN_APPROX_NONE);

  // The scale must not be 0; detection_geometry always gives a positive one.
  const float inverse_scale = 1.0f / scale;
  // Every contour counts toward the cap, also those skipped, so the work per
  // pass stays bounded on a noisy map.
  const std::size_t examined = std::min(contours.size(), kMaxContours);
  for (std::size_t i = 0; i < examined; ++i) {
    const auto& contour = contours[i];
    if (contour.size() < 4) continue;
    std::vector<OcrPoint> points;
    points.reserve(contour.size());
    for (const auto& p : contour) points.push_back({static_cast<float>(p.x), static_cast<float>(p.y)});
    const MinAreaBox blob = min_area_box(points);
    if (blob.short_side < kMinBlobSide) continue;
    // Scored before growth, so the margin added later does not enter the mean. The final box keeps
    // this score.
    const float score = box_score(map, map_width, map_height, blob.corners);
    if (score < kMinBoxScore) continue;
    const float d = unclip_distance(blob.corners);
    // Written as a negation so that a NaN distance is skipped as well as 0.
    if (!(d > 0)) continue;
    const auto grown = unclip_box(blob.corners, d);
    if (!grown || grown->short_side < kMinGrownSide) continue;

    std::array<OcrPoint, 4> mapped;
    for (int k = 0; k < 4; ++k) {
      mapped[k] = {map_back(grown->corners[k].x, inverse_scale, image_width),
                   map_back(grown->corners[k].y, inverse_scale, image_height)};
    }
    // Rounding and clamping can move corners onto each other or change which is higher, so they
    // are ordered again before the sides are measured.
    mapped = order_corners(mapped);
    // Unlike the earlier limits this one is inclusive: a top or left side of exactly 3 image
    // pixels is dropped.
    if (distance(mapped[0], mapped[1]) <= kMinMappedSide || distance(mapped[0], mapped[3]) <= kMinMappedSide) {
      continue;
    }
    boxes.push_back(DetectedBox{mapped, score});
  }
  return boxes;
}

Result<std::vector<DetectedBox>> detect_text_boxes(const OcrEngine& engine, const ImageView& image,
                                                   std::uint32_t size_limit) {
  // For Rgb8 input this matrix shares the caller's pixels, so it must only be read.
  VX_ASSIGN_OR_RETURN(cv::Mat rgb, rgb_image(image));
  const DetectionGeometry g = detection_geometry(image.width, image.height, size_limit);
  // An image whose shorter side shrinks to nothing has no line to find.
  if (g.resized_width == 0 || g.resized_height == 0) return std::vector<DetectedBox>{};

  const cv::Mat resized = resample(rgb, static_cast<int>(g.resized_width), static_cast<int>(g.resized_height),
                                   ResampleFilter::Triangle);
  const std::size_t plane = static_cast<std::size_t>(g.padded_width) * g.padded_height;
  std::vector<float> tensor(plane * 3);
  for (int c = 0; c < 3; ++c) {
    float* out = tensor.data() + plane * c;
    // Fills the whole plane with the value a black pixel has after normalisation, about -2.12 in
    // the first channel. Whatever the copy below leaves untouched, at the right and bottom, is
    // thus black padding.
    std::fill(out, out + plane, (0.0f - kMean[c]) / kStd[c]);
    for (std::uint32_t y = 0; y < g.resized_height; ++y) {
      const std::uint8_t* px = resized.ptr<std::uint8_t>(static_cast<int>(y));
      float* row = out + static_cast<std::size_t>(y) * g.padded_width;
      for (std::uint32_t x = 0; x < g.resized_width; ++x) {
        // Reads interleaved pixels and writes one plane per channel. The row step is the padded
        // width, not the resized one.
        row[x] = (static_cast<float>(px[x * 3 + c]) / 255.0f - kMean[c]) / kStd[c];
      }
    }
  }

  auto& state = engine_state(engine);
  try {
    const std::int64_t shape[4] = {1, 3, g.padded_height, g.padded_width};
    const auto memory = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);
    // The tensor value refers to this buffer without copying it, so the vector must outlive the
    // Run call.
    Ort::Value input = Ort::Value::CreateTensor<float>(memory, tensor.data(), tensor.size(), shape, 4);
    const char* input_names[] = {state.detection_input.c_str()};
    const char* output_names[] = {state.detection_output.c_str()};
    auto outputs = state.detection.Run(Ort::RunOptions{nullptr}, input_names, &input, 1, output_names, 1);
    if (outputs.empty() || !outputs[0].IsTensor()) {
      return make_ocr_error(OcrErrorKind::Model, "the detection output is not a tensor");
    }
    const auto info = outputs[0].GetTensorTypeAndShapeInfo();
    if (info.GetElementType() != ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT) {
      return make_ocr_error(OcrErrorKind::Model, "the detection output is not a float tensor");
    }
    const auto dims = info.GetShape();
    // Negative sizes must be refused before the casts below turn them into huge unsigned numbers.
    if (dims.size() < 4 || dims[2] < 0 || dims[3] < 0) {
      return make_ocr_error(OcrErrorKind::Model, "the detection output is not a four-dimensional map");
    }
    const auto map_height = static_cast<std::uint32_t>(dims[2]);
    const auto map_width = static_cast<std::uint32_t>(dims[3]);
    // Keeps the reads of the map inside the output buffer.
    if (info.GetElementCount() < static_cast<std::size_t>(map_width) * map_height) {
      return make_ocr_error(OcrErrorKind::Model, "the detection output is smaller than its declared map");
    }
    // Padding lies only right and below, so the origins coincide and undoing the scale is enough.
    // Boxes reaching into the padding are clamped to the image. This takes the map to have one
    // value per input pixel.
    return boxes_from_probability_map(outputs[0].GetTensorData<float>(), map_width, map_height, g.scale,
                                      image.width, image.height);
  } catch (const Ort::Exception& e) {
    // Ort::Exception derives from std::exception, so it has to be caught first to be reported as a
    // model error.
    return make_ocr_error(OcrErrorKind::Model, e.what());
  } catch (const std::exception& e) {
    return make_ocr_error(OcrErrorKind::General, e.what());
  }
}

}  // namespace vexlo::ocr
