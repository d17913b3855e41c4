// The export values fixed before the tracks are read.
#include <algorithm>
#include <cmath>

#include "vexlo/nle/document/lenient_records.h"
#include "plan_steps.h"
#include "vexlo/nle/export/plan/export_inputs.h"
#include "vexlo/nle/export/plan/export_text.h"
#include "vexlo/nle/export/plan/track_rules.h"
#include "vexlo/nle/export/plan/zoom_expression.h"

namespace vexlo::nle::export_plan::plan_detail {
namespace {

// An absent background and a text the parser turns down both end as opaque black, so a bad colour
// never fails the export.
std::string sequence_background_colour(const SequenceSettings& sequence) {
  if (!sequence.background) return "#000000";
  const json::Value text(*sequence.background);
  return parse_hex_colour_alpha(&text).value_or("#000000");
}

// Reads v.sequence_duration_us, so that field must be set first. Both halves of the rate are
// raised to at least 1, which keeps a stored or requested 0 from becoming a zero divisor in the
// frame arithmetic.
void fix_rate(ExportValues& v, const SequenceSettings& sequence, const ExportOutputOverride& output) {
  if (output.present) {
    v.rate_numerator = std::max<std::uint32_t>(output.fps, 1);
    v.rate_denominator = 1;
  } else {
    v.rate_numerator = std::max<std::uint64_t>(sequence.rateNumerator.value_or(60), 1);
    v.rate_denominator = std::max<std::uint64_t>(sequence.rateDenominator.value_or(1), 1);
  }
  v.frame_rate_text = frame_rate_text(output.present, output.fps, v.rate_numerator, v.rate_denominator);
  v.frame_count = export_frame_count(v.sequence_duration_us, v.rate_numerator, v.rate_denominator);
  v.export_duration_us = frame_aligned_duration_us(v.sequence_duration_us, v.rate_numerator, v.rate_denominator);
  v.export_duration_text = seconds_text(v.export_duration_us);
}

// The frame before the one a time lies in (read with the page's
// microsecond of bias): the graph starts there when a preview wants its
// frames from that time on, a frame to spare against the rounding of the
// time, and never past the sequence's last frame.
std::uint64_t first_graph_frame(const ExportValues& v) {
  if (v.read_from_us == 0) return 0;
  using Wide = unsigned __int128;
  // The product of a 64-bit time and the rate can pass 64 bits, hence the wide type. The extra
  // microsecond matters where a frame's start was rounded down: at 30/1, frame 1 starts at 33333.3
  // us, and 33333 alone would give 999990 / 1000000 = 0, while 33334 gives 1.
  const std::uint64_t frame =
      std::uint64_t((Wide(v.read_from_us) + 1) * v.rate_numerator / (Wide(v.rate_denominator) * 1'000'000u));
  // The test against 0 comes before the subtraction because the values are unsigned and would
  // wrap. With 100 frames, a time past the end gives 100 - 1 = 99.
  return std::min(frame, v.frame_count) > 0 ? std::min(frame, v.frame_count) - 1 : 0;
}

}  // namespace

// The result keeps a pointer to the document, which therefore has to outlive it. The steps depend
// on each other: sizes and duration are checked before anything divides by them, and the rate is
// fixed before the first frame is worked out from it.
Result<ExportValues> fix_export_values(const json::Value& document, const ExportPlanInputs& inputs) {
  ExportValues v;
  v.document = &document;
  v.sequence = lenient_sequence(document, inputs.sequence_id);
  if (v.sequence == nullptr) return plan_error("Export sequence does not exist");
  const json::Value& sequence = *v.sequence;
  const SequenceSettings settings = lenient_sequence_settings(sequence);
  v.sequence_id = inputs.sequence_id;
  v.read_from_us = inputs.read_from_us;
  v.read_until_us = inputs.read_until_us;
  v.sources_at_drawn_size = inputs.sources_at_drawn_size;
  v.sequence_width = settings.width;
  v.sequence_height = settings.height;
  v.output_width = inputs.output.present ? inputs.output.width : v.sequence_width;
  v.output_height = inputs.output.present ? inputs.output.height : v.sequence_height;
  v.sequence_duration_us = settings.durationUs;
  if (v.sequence_width == 0 || v.sequence_height == 0 || v.output_width == 0 || v.output_height == 0 ||
      v.sequence_duration_us == 0)
    return plan_error("Export sequence dimensions or duration are invalid");
  const auto as_double = [](std::uint64_t x) { return static_cast<double>(x); };
  v.horizontal_factor = as_double(v.output_width) / as_double(v.sequence_width);
  v.vertical_factor = as_double(v.output_height) / as_double(v.sequence_height);
  // The smaller factor fits the whole sequence inside the output: 1920x1080 drawn to 1080x1080 has
  // factors 0.5625 and 1, so the scale is 0.5625.
  v.output_scale = std::min(v.horizontal_factor, v.vertical_factor);
  // Measured against 1920x1080 whatever the sequence's own size, so a 1280x720 output gives about
  // 0.667.
  v.layout_scale = std::min(as_double(v.output_width) / 1920, as_double(v.output_height) / 1080);
  v.half_width = as_double(v.output_width) * 0.5;
  v.half_height = as_double(v.output_height) * 0.5;
  v.sequence_duration_seconds = as_double(v.sequence_duration_us) / 1000000;
  fix_rate(v, settings, inputs.output);
  v.first_frame = first_graph_frame(v);

  v.background_colour = sequence_background_colour(settings);
  const json::Value* track_ids = lenient_track_ids(sequence);
  if (track_ids == nullptr || !track_ids->is_array()) return plan_error("Export sequence track order is invalid");
  v.any_solo = any_track_solo(document, track_ids);
  v.background_image = inputs.background_image_path.has_value();
  v.liquid_background_blur = std::max(v.layout_scale, 0.01) * 0.55;
  // Rounding the half up and then doubling gives an even number, at least 2. A layout scale of 0.5
  // makes (46 + 13) * 0.5 = 29.5, rounded to 30, so the margin is 60.
  v.housing_margin = 2 * std::max(1.0, std::ceil((46 * 2 * v.layout_scale + 26 * v.layout_scale) * 0.5));
  v.presentation_background = read_presentation_background(document, sequence);
  // Counted with the rule the clip chains draw glass by (it reads the
  // presentation background's video asset).
  v.liquid_glass_count = count_liquid_glass_clips(v);
  VX_ASSIGN_OR_RETURN(v.zoom_reaction_expression, zoom_scale_expression(document, sequence, *track_ids));
  v.zoom_reaction_scale = zoom_scale_ceiling(document, sequence);
  return v;
}

}  // namespace vexlo::nle::export_plan::plan_detail
