#pragma once
// A clip's source filter rectangles (blur or pixelate) and its colour
// adjustment: read and checked with one set of rules for both export routes,
// and written as FFmpeg filter statements for the FFmpeg route.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vexlo/core/json.h"
#include "vexlo/core/result.h"

namespace vexlo::nle::export_plan {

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

// A person matte: a mask video whose luma becomes the footage's alpha, with a
// feather (a blur) and a choke (a threshold applied after the blur).
struct PersonMatteSettings {
  std::string mask_asset_id;
  double feather = 0;  // 0 .. 64, for a 1080-pixel-high frame
  double choke = 0;    // 0 .. 0.95
  bool invert = false;
};

bool is_person_matte_effect_value(const json::Value& effect);
bool has_person_matte_effect(const json::Value& clip);
// The clip's first active matte, checked; none without one.
Result<std::optional<PersonMatteSettings>> read_person_matte_settings(const json::Value& clip);

// Where the matte's mask is read from: the source range of its clip, so the
// mask follows source time frame for frame.
struct MatteSource {
  const json::Value* document = nullptr;
  std::uint64_t source_start_us = 0;
  std::uint64_t source_duration_us = 0;
};

// Adds the matte's mask as one more input (advancing `input_counter`) and the
// statements that make it a grey mask of the source size and merge it into
// `label` as alpha. Gives the label of the matted stream: `label` itself
// when the clip has no matte.
Result<std::string> person_matte_graph(const json::Value& clip, const std::string& label, std::uint32_t width,
                                       std::uint32_t height, const MatteSource& source,
                                       std::vector<std::string>& input_args, std::uint64_t& input_counter,
                                       const std::string& prefix, std::vector<std::string>& statements);

}  // namespace vexlo::nle::export_plan
