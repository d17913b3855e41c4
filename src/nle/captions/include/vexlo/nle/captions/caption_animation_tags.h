#pragma once
// The override tags that place and animate one caption event: position,
// fade and scale. A keyframed step moves, fades and scales linearly from
// its start state to its end state; a static step carries the fixed
// 120 ms fade and 180 ms slide or pop of the older caption animation.

#include <cstdint>
#include <string>
#include <string_view>

#include "vexlo/nle/captions/caption_motion.h"

namespace vexlo::nle::captions {

struct CaptionAnimationTags {
  std::string position;  // \pos or \move, never empty
  std::string fade;      // \fade, \fad or empty
  std::string scale;     // \fscx\fscy (with a \t transform) or empty
};

// One piece of a caption's entry or exit, linear from start to end.
struct WordTransformSegment {
  double start_opacity = 1;
  double start_scale = 1;
  double start_offset_x = 0;
  double start_offset_y = 0;
  double end_opacity = 1;
  double end_scale = 1;
  double end_offset_x = 0;
  double end_offset_y = 0;
  std::int64_t duration_ms = 0;
};

CaptionAnimationTags keyframed_word_tags(const WordTransformSegment& segment, double anchor_x, double anchor_y);

// Timing of an event of the older animation: it begins offset_ms after the
// caption's animation started, which ends end_ms after that start; with
// explicit_times the fade is written against this event's own start.
struct CaptionEventTiming {
  std::int64_t offset_ms = 0;
  std::int64_t end_ms = 0;
  bool explicit_times = false;
};

// One step of a caption event: either keyframed or of the older kind.
struct CaptionAnimationStep {
  std::int64_t startUs = 0;
  std::int64_t endUs = 0;
  bool keyframed = false;
  CaptionEventTiming timing;      // when not keyframed
  WordTransformSegment segment;   // when keyframed
};

// `animation` is the style's animation name ("fade" when it has none).
CaptionAnimationTags caption_animation_tags(std::string_view animation, const CaptionAnimationStep& step, double x,
                                            double y);

// A keyframed segment from two evaluated states over length_ms.
WordTransformSegment transform_segment(const CaptionAnimationState& from, const CaptionAnimationState& to,
                                       std::int64_t length_ms);

}  // namespace vexlo::nle::captions
