#pragma once
// Entry and exit animation of caption lines: the style keys read into a
// motion record, the easing curves, the state at one instant, and the
// instants at which the subtitle export samples a line.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "vexlo/core/json.h"

namespace vexlo::nle::captions {

struct CaptionMotion {
  bool legacy = true;            // the style had none of the newer animation keys
  std::string entry = "fade";    // "pop", "slide", "fade" or "none"
  std::string direction = "up";  // "right", "down", "left" or "up"
  double distance = 28;          // sequence pixels, 0..400
  double durationUs = 180000;    // caption time, 0..3,000,000
  std::string easing = "cubic";  // "back", "linear", "smooth" or "cubic"
  bool fade = true;
  double fromScale = 0.82;       // 0.1..3
  std::string exit = "fade";
  double exitUs = 120000;
  bool stagger = false;          // entry timed word by word
};

struct CaptionAnimationState {
  double opacity = 1;
  double scale = 1;
  double offsetX = 0;  // units of distance, x to the right
  double offsetY = 0;  // y downwards
};

// Never fails: every bad value takes its default.
CaptionMotion build_caption_motion(const json::Value& style);
// The fixed motion of a raster record without its own: entry `animation`,
// exit "none" for "none" and "fade" otherwise, the other fields legacy.
CaptionMotion legacy_caption_motion(std::string_view animation);
bool is_valid_caption_animation(const CaptionMotion& motion);
double ease_caption_progress(std::string_view name, double x);
// The state of a line whose entry began entry_elapsed_us ago and whose exit
// ends in exit_remaining_us (caption microseconds, either may be negative).
CaptionAnimationState evaluate_caption_animation(const CaptionMotion& motion, double entry_elapsed_us,
                                                 double exit_remaining_us);
// Timeline instants within [window_start, window_end] that bound the
// animated pieces of a line entering at entry_start and leaving by line_end:
// the window ends, 20 ms steps through entry and exit, ascending, no repeats.
std::vector<std::int64_t> caption_animation_sample_times(const CaptionMotion& motion, std::int64_t window_start_us,
                                                         std::int64_t window_end_us, std::int64_t entry_start_us,
                                                         std::int64_t line_end_us, double speed);

}  // namespace vexlo::nle::captions
