#include "vexlo/ocr/ocr.h"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <optional>
#include <string>

#include "box_geometry.h"
#include "image_ops.h"
#include "run_internal.h"
#include "text_format.h"
#include "detection.h"
#include "recognition.h"
#include "threading.h"
#include "vexlo/platform/memory_info.h"
#include "vexlo/runtime/stderr_line.h"

namespace vexlo::ocr {
namespace {

constexpr std::uint32_t kFineLimit = 960;
constexpr std::uint32_t kCoarseLimit = 640;
constexpr std::size_t kDenseMinBoxes = 12;
constexpr float kComfortableSide = 11.0f;

using Clock = std::chrono::steady_clock;

long long elapsed_ms(Clock::time_point since) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count();
}

void stage_line(const std::string& line) { runtime::write_stderr_line(line); }


}  // namespace

float box_short_side(const DetectedBox& box) {
  const auto& c = box.corners;
  const float width = (distance(c[0], c[1]) + distance(c[2], c[3])) / 2.0f;
  const float height = (distance(c[1], c[2]) + distance(c[3], c[0])) / 2.0f;
  if (std::isnan(height)) return width;
  return std::min(width, height);
}

// The coarse pass stands when it found many lines and nearly all of them are
// big enough at that scale to have been read reliably.
bool coarse_pass_suffices(const std::vector<DetectedBox>& boxes, std::uint32_t longer_side) {
  if (boxes.size() < kDenseMinBoxes) return false;
  const float factor = static_cast<float>(kCoarseLimit) / static_cast<float>(longer_side);
  std::size_t comfortable = 0;
  for (const auto& box : boxes) {
    if (box_short_side(box) * factor >= kComfortableSide) ++comfortable;
  }
  return comfortable * 10 >= boxes.size() * 9;
}

namespace {

// Width over height of a box: what sets the width of its recogniser input.
float line_length_ratio(const DetectedBox& box) {
  const auto& c = box.corners;
  const float width = std::max(distance(c[0], c[1]), distance(c[3], c[2]));
  const float height = std::max(distance(c[1], c[2]), distance(c[0], c[3]));
  const float ratio = std::max(width, height) / std::max(std::min(width, height), 1.0f);
  return std::isfinite(ratio) ? ratio : 0.0f;
}

OcrTextBlock block_from(LineRecognition&& line, const DetectedBox& box) {
  OcrTextBlock block;
  block.text = std::move(line.text);
  block.positions = std::move(line.positions);
  block.confidence = line.confidence;
  block.space_evidence = std::move(line.space_evidence);
  const auto [min_x, max_x, min_y, max_y] = quad_bounds(box.corners);
  block.x = min_x;
  block.y = min_y;
  block.width = max_x - min_x;
  block.height = max_y - min_y;
  return block;
}

}  // namespace

void sort_ocr_blocks(std::vector<OcrTextBlock>& blocks, BlockOrder order) {
  switch (order) {
    case BlockOrder::ReadingOrder:
      std::stable_sort(blocks.begin(), blocks.end(), [](const OcrTextBlock& a, const OcrTextBlock& b) {
        return a.y != b.y ? a.y < b.y : a.x < b.x;
      });
      break;
    case BlockOrder::ByX:
      std::stable_sort(blocks.begin(), blocks.end(), [](const OcrTextBlock& a, const OcrTextBlock& b) {
        return a.x != b.x ? a.x < b.x : a.y < b.y;
      });
      break;
    case BlockOrder::ByConfidence:
      std::stable_sort(blocks.begin(), blocks.end(),
                       [](const OcrTextBlock& a, const OcrTextBlock& b) { return a.confidence > b.confidence; });
      break;
  }
}

namespace {

Result<std::vector<OcrTextBlock>> run_ocr_once(const OcrEngine& engine, const ImageView& image, BlockOrder order) {
  const bool timings = ocr_env(process_environment(), "STAGE_TIMINGS").has_value();
  const OcrSession session(engine);
  // Detection and every recognition read the same RGB pixels: convert once.
  VX_ASSIGN_OR_RETURN(const cv::Mat rgb, rgb_image(image));
  const ImageView view = rgb.empty() ? image
                                     : ImageView{rgb.data, image.width, image.height, rgb.step[0], PixelLayout::Rgb8};
  const std::uint32_t w = image.width;
  const std::uint32_t h = image.height;

  auto clock = Clock::now();
  std::vector<DetectedBox> boxes;
  const char* mode = "full";
  const std::uint32_t longer = std::max(w, h);
  bool kept = false;
  if (longer > kFineLimit) {
    VX_ASSIGN_OR_RETURN(boxes, session.detect(view, kCoarseLimit));
    if (coarse_pass_suffices(boxes, longer)) {
      kept = true;
      mode = "dense-fast";
    } else {
      boxes.clear();
    }
  }
  if (!kept) {
    VX_ASSIGN_OR_RETURN(boxes, session.detect(view, kFineLimit));
  }
  if (timings) {
    stage_line(cat("[ocr-stage] detection=", elapsed_ms(clock), "ms regions=", boxes.size(), " mode=", mode));
  }
  // Half a line at the top or bottom of the area reads as fragments
  // ("/", stray letters) beside the whole lines; it is left out. An area
  // drawn tight through the one line it is after keeps it.
  if (view.layout == PixelLayout::Rgb8) {
    std::vector<DetectedBox> whole;
    for (const DetectedBox& box : boxes)
      if (!cut_by_area_edge(view, box)) whole.push_back(box);
    if (!whole.empty()) boxes = std::move(whole);
  }

  if (!boxes.empty()) {
    clock = Clock::now();
    std::vector<std::optional<LineRecognition>> lines(boxes.size());
    // As many workers as recognition sessions, each taking the next box,
    // longest lines first: the long lines dominate the time, and starting
    // them early keeps the sessions busy until the end. No worker of the
    // shared pool sits waiting for a session.
    std::vector<std::size_t> schedule(boxes.size());
    for (std::size_t i = 0; i < schedule.size(); ++i) schedule[i] = i;
    std::stable_sort(schedule.begin(), schedule.end(), [&](std::size_t a, std::size_t b) {
      return line_length_ratio(boxes[a]) > line_length_ratio(boxes[b]);
    });
    std::atomic<std::size_t> next{0};
    const std::size_t workers = std::min(boxes.size(), std::max<std::size_t>(engine.recognition_pool_size(), 1));
    tbb::parallel_for(std::size_t{0}, workers, [&](std::size_t) {
      for (std::size_t k = next++; k < schedule.size(); k = next++) {
        const std::size_t i = schedule[k];
        auto line = session.recognize(view, boxes[i]);
        if (line.ok() && !line->text.empty()) lines[i] = std::move(line).value();
      }
    });
    std::vector<OcrTextBlock> blocks;
    for (std::size_t i = 0; i < boxes.size(); ++i) {
      if (lines[i]) blocks.push_back(block_from(std::move(*lines[i]), boxes[i]));
    }
    if (timings) {
      stage_line(cat("[ocr-stage] recognition=", elapsed_ms(clock), "ms blocks=", blocks.size()));
    }
    sort_ocr_blocks(blocks, order);
    return blocks;
  }

  // Nothing detected: a small selection often holds a single word that the
  // detector misses, so read the whole image as one line.
  std::vector<OcrTextBlock> blocks;
  if (w == 0 || h == 0) return blocks;
  const float right = static_cast<float>(w - 1);
  const float bottom = static_cast<float>(h - 1);
  const DetectedBox whole{{OcrPoint{0, 0}, OcrPoint{right, 0}, OcrPoint{right, bottom}, OcrPoint{0, bottom}}, 1.0f};
  auto line = session.recognize(view, whole);
  if (!line.ok()) return make_ocr_error(OcrErrorKind::General, line.error().message);
  if (line->text.empty()) return blocks;
  OcrTextBlock block = block_from(std::move(line).value(), whole);
  block.x = 0;
  block.y = 0;
  block.width = static_cast<float>(w);
  block.height = static_cast<float>(h);
  blocks.push_back(std::move(block));
  return blocks;
}

}  // namespace

Result<std::vector<OcrTextBlock>> run_ocr(const OcrEngine& engine, const ImageView& image, BlockOrder order) {
  auto blocks = run_ocr_once(engine, image, order);
  // The tensors of this image are freed; a warm engine keeps none of them
  // until the next recognition.
  platform::release_free_heap();
  return blocks;
}

}  // namespace vexlo::ocr
