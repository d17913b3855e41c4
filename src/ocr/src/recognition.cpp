/*
 * Turns one detected text box into recognised text. The corners are put in a fixed order, the
 * quadrilateral is warped to an upright rectangle, rotated when tall, scaled to the model's input
 * height and written as a planar float tensor, from which the model makes class rows for the CTC
 * decoder. Cropping and decoding run outside the session loan, so a session is held only while the
 * model runs. Exceptions thrown by the warp or the model run come back as error results.
 */
#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>

#include <opencv2/imgproc.hpp>

#include "box_geometry.h"
#include "engine_state.h"
#include "image_ops.h"
#include "recognition_internal.h"
#include "text_format.h"
#include "vexlo/ocr/ocr.h"
#include "recognition.h"

namespace vexlo::ocr {
namespace {

constexpr float kMinRegionArea = 10.0f;
constexpr float kMinCornerRatio = 0.01f;
constexpr float kTallRatio = 1.5f;
constexpr std::uint32_t kMinLineWidth = 4;

std::string corners_text(const std::array<OcrPoint, 4>& c) {
  return cat("[(", c[0].x, ", ", c[0].y, "), (", c[1].x, ", ", c[1].y, "), (", c[2].x, ", ", c[2].y, "), (", c[3].x,
             ", ", c[3].y, ")]");
}

// Top-left, top-right, bottom-right, bottom-left by their coordinate sums
// and differences, whatever order the box gives them in.
std::array<OcrPoint, 4> corner_roles(const std::array<OcrPoint, 4>& p) {
  // For (0,0), (10,0), (10,5), (0,5) the sums are 0, 10, 15, 5, so corners 0 and 2 are top-left
  // and bottom-right; x - y is 10 for corner 1 and -5 for corner 3, so corner 1 is top-right.
  // Strict < keeps the first minimum and >= takes the last maximum, so four equal sums still give
  // two different corners.
  int tl = 0, br = 0;
  for (int i = 1; i < 4; ++i) {
    if (p[i].x + p[i].y < p[tl].x + p[tl].y) tl = i;
    if (p[i].x + p[i].y >= p[br].x + p[br].y) br = i;
  }
  int others[2];
  int n = 0;
  for (int i = 0; i < 4 && n < 2; ++i) {
    if (i != tl && i != br) others[n++] = i;
  }
  if (n < 2) others[1] = others[0];  // only when tl == br, which the rules above exclude
  const int a = others[0], b = others[1];
  const bool b_is_tr = p[b].x - p[b].y >= p[a].x - p[a].y;
  return {p[tl], p[b_is_tr ? b : a], p[br], p[b_is_tr ? a : b]};
}

bool is_degenerate(const std::array<OcrPoint, 4>& q) {
  // Must come first: comparisons with NaN are false, so a NaN area would pass the threshold below.
  for (const auto& c : q) {
    if (!std::isfinite(c.x) || !std::isfinite(c.y)) return true;
  }
  if (quad_area(q) < kMinRegionArea) return true;
  float largest = 0, smallest = std::numeric_limits<float>::infinity();
  for (int i = 0; i < 4; ++i) {
    const OcrPoint& prev = q[(i + 3) % 4];
    const OcrPoint& here = q[i];
    const OcrPoint& next = q[(i + 1) % 4];
    // Twice the area of the triangle a corner forms with its neighbours. A 100 × 20 rectangle
    // gives 2000 at each corner, ratio 1; a corner almost in line with its neighbours gives nearly
    // 0, whatever the box's size.
    const float cross = std::fabs((prev.x - here.x) * (next.y - here.y) - (prev.y - here.y) * (next.x - here.x));
    largest = std::max(largest, cross);
    smallest = std::min(smallest, cross);
  }
  return largest > 0 && smallest / largest < kMinCornerRatio;
}

std::uint32_t ceil_u32(float v) {
  // Also catches NaN. The limit in the next test is 2^32 once rounded to float, so whatever
  // reaches the cast fits; converting an out-of-range float would be undefined behaviour.
  if (!(v > 0)) return 0;
  if (v >= 4294967295.0f) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(std::ceil(v));
}

}  // namespace

// A 200 × 40 crop at input height 48 needs 240 columns. With a free width both results are 240;
// with a fixed width of 320 the crop keeps 240 and 80 columns are padding; with a fixed width of
// 160 the crop is squeezed to 160.
LineWidths recognition_widths(std::uint32_t crop_width, std::uint32_t crop_height, std::uint32_t input_height,
                              bool fixed_width, std::int32_t fixed_input_width) {
  const float ratio = static_cast<float>(crop_width) / static_cast<float>(std::max<std::uint32_t>(crop_height, 1));
  const std::uint32_t t = ceil_u32(ratio * static_cast<float>(input_height));
  LineWidths widths;
  if (!fixed_width) {
    widths.target = std::max(t, kMinLineWidth);
    widths.tensor = widths.target;
  } else {
    const auto fixed = static_cast<std::uint32_t>(std::max<std::int32_t>(fixed_input_width, 4));
    widths.target = std::min(fixed, std::max<std::uint32_t>(t, 1));
    widths.tensor = static_cast<std::uint32_t>(std::max<std::int32_t>(fixed_input_width, 0));
  }
  return widths;
}

Result<LineTensor> crop_text_line(const ImageView& image, const DetectedBox& box, std::uint32_t input_height,
                                  bool fixed_width, std::int32_t fixed_input_width) {
  const auto q = corner_roles(box.corners);
  if (is_degenerate(q)) {
    ocr_log(OcrLogLevel::Warning, cat("[rec] skipping degenerate bbox: ", corners_text(box.corners), " (area too small or near-collinear)"));
    return make_ocr_error(OcrErrorKind::DegenerateTextRegion, "degenerate text region bbox");
  }
  const std::uint32_t width =
      std::max<std::uint32_t>(ceil_u32(std::max(distance(q[0], q[1]), distance(q[3], q[2]))), 1);
  const std::uint32_t height =
      std::max<std::uint32_t>(ceil_u32(std::max(distance(q[1], q[2]), distance(q[0], q[3]))), 1);
  // Keeps the later conversions to int in range, and also stops the saturated value of ceil_u32.
  if (width > static_cast<std::uint32_t>(std::numeric_limits<int>::max() / 4) ||
      height > static_cast<std::uint32_t>(std::numeric_limits<int>::max() / 4)) {
    return make_ocr_error(OcrErrorKind::Projection, "Failed to create projection");
  }

  const cv::Point2f source[4] = {{q[0].x, q[0].y}, {q[1].x, q[1].y}, {q[2].x, q[2].y}, {q[3].x, q[3].y}};
  const auto w = static_cast<float>(width);
  const auto h = static_cast<float>(height);
  const cv::Point2f target[4] = {{0, 0}, {w, 0}, {w, h}, {0, h}};
  cv::Mat transform;
  try {
    transform = cv::getPerspectiveTransform(source, target);
  } catch (const cv::Exception&) {
    transform.release();
  }
  // warpPerspective inverts this matrix, so a singular or non-finite one is refused first.
  if (transform.empty() || !cv::checkRange(transform) || std::fabs(cv::determinant(transform)) < 1e-12) {
    return make_ocr_error(OcrErrorKind::Projection, "Failed to create projection");
  }

  VX_ASSIGN_OR_RETURN(cv::Mat rgb, rgb_image(image));
  cv::Mat crop;
  try {
    // A crop pixel whose source lies outside the image reads as red 1,
    // green 0, blue 0: nearly black, like the detector's padding.
    cv::warpPerspective(rgb, crop, transform, cv::Size(static_cast<int>(width), static_cast<int>(height)),
                        cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(1, 0, 0));
  } catch (const std::exception& e) {
    const std::string what = e.what()[0] != '\0' ? e.what() : "unknown";
    ocr_log(OcrLogLevel::Warning, cat("[rec] warp panicked for bbox ", corners_text(box.corners), " (", width, "×", height, "): ", what,
                              " — skipping region"));
    return make_ocr_error(OcrErrorKind::Projection, "warp failed: " + what);
  }

  // A 20 × 30 crop has ratio 1.5 and becomes 30 × 20; text that ran from bottom to top then reads
  // left to right. The widths below must use the crop's size after this step.
  if (static_cast<float>(crop.rows) / static_cast<float>(std::max(crop.cols, 1)) >= kTallRatio) {
    cv::rotate(crop, crop, cv::ROTATE_90_CLOCKWISE);
  }

  const LineWidths widths = recognition_widths(static_cast<std::uint32_t>(crop.cols),
                                               static_cast<std::uint32_t>(crop.rows), input_height, fixed_width,
                                               fixed_input_width);
  const cv::Mat line = resample(crop, static_cast<int>(widths.target), static_cast<int>(input_height),
                                ResampleFilter::Triangle);

  LineTensor tensor;
  tensor.width = widths.tensor;
  const std::size_t plane = static_cast<std::size_t>(input_height) * widths.tensor;
  // Zero is mid-grey after normalisation, so columns right of the crop stay neutral padding.
  tensor.values.assign(plane * 3, 0.0f);
  // With a fixed width below 4 the tensor is narrower than the resized crop; the minimum keeps
  // writes inside the row.
  const std::uint32_t columns = std::min(widths.target, widths.tensor);
  for (int c = 0; c < 3; ++c) {
    for (std::uint32_t y = 0; y < input_height; ++y) {
      const std::uint8_t* px = line.ptr<std::uint8_t>(static_cast<int>(y));
      float* row = tensor.values.data() + plane * c + static_cast<std::size_t>(y) * widths.tensor;
      for (std::uint32_t x = 0; x < columns; ++x) {
        // Byte 0 becomes -1 and 255 becomes 1; 51 gives (0.2 - 0.5) × 2 = -0.6.
        row[x] = (static_cast<float>(px[x * 3 + c]) / 255.0f - 0.5f) * 2.0f;
      }
    }
  }
  return tensor;
}

Result<ClassRows> run_recognizer(OcrEngine::State& state, Ort::Session& session, LineTensor& tensor,
                                 std::uint32_t input_height) {
  try {
    const std::int64_t shape[4] = {1, 3, input_height, tensor.width};
    const auto memory = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);
    // The value refers to tensor.values without copying it, so that vector must stay alive and
    // unresized until Run returns.
    Ort::Value input = Ort::Value::CreateTensor<float>(memory, tensor.values.data(), tensor.values.size(), shape, 4);
    const char* input_names[] = {state.recognition_input.c_str()};
    const char* output_names[] = {state.recognition_output.c_str()};
    auto outputs = session.Run(Ort::RunOptions{nullptr}, input_names, &input, 1, output_names, 1);
    if (outputs.empty() || !outputs[0].IsTensor()) {
      return make_ocr_error(OcrErrorKind::Model, "the recognition output is not a tensor");
    }
    const auto info = outputs[0].GetTensorTypeAndShapeInfo();
    if (info.GetElementType() != ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT) {
      return make_ocr_error(OcrErrorKind::Model, "the recognition output is not a float tensor");
    }
    const auto dims = info.GetShape();
    if (dims.size() < 3 || dims[1] < 0 || dims[2] < 0) {
      return make_ocr_error(OcrErrorKind::Model, "the recognition output has fewer than three dimensions");
    }
    ClassRows rows;
    rows.steps = static_cast<std::size_t>(dims[1]);
    rows.classes = static_cast<std::size_t>(dims[2]);
    // Guards the copy below: a leading dimension of 0 passes the checks above but leaves no
    // elements to read.
    if (info.GetElementCount() < rows.steps * rows.classes) {
      return make_ocr_error(OcrErrorKind::Model, "the recognition output is smaller than its declared shape");
    }
    const float* data = outputs[0].GetTensorData<float>();
    // Copied because the buffer belongs to outputs, which is destroyed on return.
    rows.values.assign(data, data + rows.steps * rows.classes);
    return rows;
  } catch (const std::exception& e) {
    return make_ocr_error(OcrErrorKind::Model, e.what());
  }
}

Result<LineRecognition> recognize_text_box(const OcrEngine& engine, const ImageView& image, const DetectedBox& box) {
  auto& state = engine_state(engine);
  VX_ASSIGN_OR_RETURN(LineTensor tensor,
                      crop_text_line(image, box, state.input_height, state.fixed_width, state.input_width));
  // The lambda's scope ends the loan before decoding, on success and on failure alike.
  Result<ClassRows> rows = [&]() -> Result<ClassRows> {
    BorrowedSession borrowed(state);
    return run_recognizer(state, borrowed.session(), tensor, state.input_height);
  }();
  VX_TRY(rows);
  return ctc_greedy_decode(*rows, state.keys);
}

}  // namespace vexlo::ocr
