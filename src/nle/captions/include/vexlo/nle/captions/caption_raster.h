#pragma once
// Caption images the editor page renders for the GPU export: each placed,
// timed and optionally animated, read from the `_captionRasters` list of the
// compositor's document and checked once before anything is drawn.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vexlo/core/json.h"
#include "vexlo/core/result.h"
#include "vexlo/nle/captions/caption_motion.h"

namespace vexlo::nle::captions {

inline constexpr std::size_t kMaxCaptionRasters = 10000;
inline constexpr std::uint64_t kMaxCaptionRasterPngBytes = 134'217'728;
inline constexpr int kMaxSimultaneousCaptionRasters = 16;
inline constexpr float kMaxCaptionRasterSide = 8192;

struct CaptionPop {
  std::int64_t startUs = 0;
  double peak = 1;
  std::array<float, 2> pivot{};
  double durationUs = 1;
};

struct CaptionRaster {
  std::string clipId;
  std::uint64_t startUs = 0;
  std::uint64_t endUs = 0;
  std::int64_t ageStartUs = 0;
  std::int64_t ageEndUs = 0;
  double speed = 1;
  std::string animation;
  std::array<float, 2> pivot{};
  std::array<float, 4> rect{};  // left, top, width, height
  std::string png;              // standard base64
  std::optional<CaptionMotion> motion;
  std::optional<CaptionPop> pop;
};

Status read_json(const json::Node& node, CaptionMotion& out);
Status read_json(const json::Node& node, CaptionPop& out);
Status read_json(const json::Node& node, CaptionRaster& out);

// The `_captionRasters` list of a document value (empty when absent), or
// the reader's description of the first problem.
Result<std::vector<CaptionRaster>> read_caption_rasters(const json::Value& document);

enum class CaptionRasterProblem : std::uint8_t { Budget, Geometry, Overlap };
// The list's limits, each record's geometry and timing, and at most 16
// records drawn at any instant (a record ending where another starts does
// not overlap it).
std::optional<CaptionRasterProblem> check_caption_raster_list(const std::vector<CaptionRaster>& list);

}  // namespace vexlo::nle::captions
