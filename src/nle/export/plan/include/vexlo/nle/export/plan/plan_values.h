#pragma once
// What one export plan knows while it is built: the values fixed before the
// tracks are read, the graph being accumulated, and the values of the track
// and clip at hand. The per-clip chains read and extend these.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vexlo/core/json.h"
#include "vexlo/nle/document/telemetry.h"
#include "vexlo/nle/export/plan/background_effect.h"
#include "vexlo/nle/export/plan/effect_lookups.h"

namespace vexlo::nle::export_plan {

// One picture layer of the final composition, first entry lowest.
struct LayerEntry {
  std::string label;  // the layer's finished stream, without brackets
  std::string start;  // seconds, six decimals: visible from here
  std::string end;    // hidden after this time
  std::string x;      // added to the centred position
  std::string y;
  std::optional<std::string> blend_mode;  // screen, multiply, exclusion, difference, invert-lightness
};

struct ExportValues {
  const json::Value* document = nullptr;  // the export document
  const json::Value* sequence = nullptr;
  std::string sequence_id;
  std::uint64_t sequence_width = 0;
  std::uint64_t sequence_height = 0;
  std::uint64_t output_width = 0;
  std::uint64_t output_height = 0;
  double horizontal_factor = 1;
  double vertical_factor = 1;
  double output_scale = 1;
  double layout_scale = 1;
  double half_width = 0;
  double half_height = 0;
  std::uint64_t sequence_duration_us = 0;
  double sequence_duration_seconds = 0;
  std::uint64_t rate_numerator = 60;
  std::uint64_t rate_denominator = 1;
  std::string frame_rate_text;
  std::uint64_t frame_count = 1;
  // The sequence's frame the graph's first frame is (a frame before the one
  // `read_from_us` lies in; 0 for an export).
  std::uint64_t first_frame = 0;
  std::uint64_t export_duration_us = 0;
  std::string export_duration_text;
  std::string background_colour;
  std::optional<EndMotionWindow> end_motion;
  bool any_solo = false;
  std::uint64_t liquid_glass_count = 0;
  std::string zoom_reaction_expression = "1";
  double zoom_reaction_scale = 1;
  std::optional<BackgroundEffect> presentation_background;
  bool background_image = false;  // the caller passed a still background image
  double liquid_background_blur = 0;
  double housing_margin = 0;
  std::uint64_t read_from_us = 0;   // the plan inputs' own
  std::uint64_t read_until_us = 0;  // the plan inputs' own
  bool sources_at_drawn_size = false;  // the plan inputs' own
};

struct PlanGraph {
  std::vector<std::string> input_args;
  std::uint64_t input_counter = 0;
  std::vector<std::string> chains;  // the base chain first
  std::vector<std::string> audio_labels;
  std::vector<LayerEntry> composition;
  std::uint64_t liquid_glass_counter = 0;
};

struct TrackValues {
  std::string id;
  std::string kind;
  bool visible = true;
  bool muted = false;
  std::optional<bool> solo;
  bool overlay = false;  // kind "overlay" and visible
};

struct ClipValues {
  const json::Value* clip = nullptr;
  std::string asset_id;
  std::uint64_t asset_width = 0;
  std::uint64_t asset_height = 0;
  std::uint64_t timeline_start_us = 0;
  std::uint64_t effect_origin_us = 0;    // `_captureEffectStartUs`, else the start
  std::uint64_t effect_duration_us = 0;  // `_captureOriginalDurationUs`, else the length
  CaptureContentRect capture_content{0, 0, 1, 1};
  std::uint64_t duration_us = 0;
  std::uint64_t source_start_us = 0;
  std::uint64_t source_duration_us = 0;
  double speed = 1;
  bool media_loop = false;
  double clip_speed = 1;             // 0.05 .. 16
  double effective_video_speed = 1;  // 1 with a media loop
  std::uint64_t trim_length_us = 0;
  std::string asset_path;
  std::uint64_t input_index = 0;
  std::string asset_kind = "video";
  std::optional<BackgroundEffect> background;
  std::optional<std::uint64_t> frame_background_input;
  std::string start_text;
  std::string end_text;
  // Where the first frame read of the footage lands on the timeline: the
  // start (when empty), or later where the read skips ahead to the picture
  // wanted.
  std::string placement_text;
  std::uint64_t placement_us = 0;  // the same landing, when placement_text is set
  // The first frame of the sequence's rate at or after it, where a zoompan
  // that counts its own frames puts its first: the start itself for a
  // whole read.
  std::string framed_placement_text;
  std::uint64_t skipped_source_us = 0;
  // Source time read before the in point of a clip's sound and cut off by
  // its chain (see kSoundLeadInUs).
  std::uint64_t sound_lead_in_us = 0;
  // Footage read smaller than its own size (a preview's): the scale it is
  // read through, put before its first filter, and how many of the
  // source's pixels one pixel read stands for along each axis (the clip's
  // scale grows by as much). Empty and 1 for footage read at its size.
  std::string read_scale;
  double source_factor_x = 1;
  double source_factor_y = 1;
};

inline const std::string& placement_of(const ClipValues& c) {
  return c.placement_text.empty() ? c.start_text : c.placement_text;
}
inline const std::string& framed_placement_of(const ClipValues& c) {
  return c.framed_placement_text.empty() ? c.start_text : c.framed_placement_text;
}

}  // namespace vexlo::nle::export_plan
