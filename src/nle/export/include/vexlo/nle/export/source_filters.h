#pragma once
// A clip's source filter rectangles (blur or pixelate) and its colour
// adjustment: read and checked with one set of rules for both export routes,
// and written as FFmpeg filter statements for the FFmpeg route.

#include <optional>
#include <string>
#include <vector>

#include "vexlo/core/json.h"
#include "vexlo/core/result.h"

namespace vexlo::nle {

struct SourceFilter {
  std::string mode;  // "blur" or "pixelate"
  double x = 0, y = 0, width = 0, height = 0;  // fractions of the source frame
  double amount = 0;                          // 1 .. 80, for a 1080-pixel-high frame
};

struct ColorAdjustment {
  double brightness = 0;  // -1 .. 1
  double contrast = 1;    // 0 .. 2
  double saturation = 1;  // 0 .. 2
};

bool is_source_filter_effect(const json::Value& effect);
bool is_color_adjust_effect(const json::Value& effect);

// Every active source filter effect's rectangles, in effect order.
Result<std::vector<SourceFilter>> collect_source_filters(const json::Value& clip);
// The clip's one active colour adjustment, if any.
Result<std::optional<ColorAdjustment>> collect_color_adjustment(const json::Value& clip);

// Appends the clip's filter statements after `label` (bracketed) to
// `statements` and gives the label of the filtered stream: `label` itself
// when the clip neither filters nor adjusts colour.
Result<std::string> source_filter_graph(const json::Value& clip, const std::string& label, std::uint32_t width,
                                        std::uint32_t height, const std::string& prefix,
                                        std::vector<std::string>& statements);

}  // namespace vexlo::nle
