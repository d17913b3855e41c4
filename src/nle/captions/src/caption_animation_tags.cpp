/*
 * Turns one animation step of a caption into the position, fade and scale override tags of its ASS
 * line. caption_animation_tags hands a keyframed step to keyframed_word_tags, which interpolates
 * between the two states packed by transform_segment; otherwise it builds the named entrance and
 * the fade itself. Tag times are milliseconds from the start of the line, so a line cut from the
 * middle of a caption gets negative ones.
 */
#include "vexlo/nle/captions/caption_animation_tags.h"

#include <algorithm>
#include <cmath>

#include "vexlo/nle/subtitles/ass_text.h"

namespace vexlo::nle::captions {

using vexlo::nle::subtitles::fixed3;

namespace {

// The untimed \fad tag further down spells out the same 120, so the two have to change together.
constexpr std::int64_t kFadeMs = 120;
constexpr std::int64_t kEntranceMs = 180;
constexpr double kSlideDistance = 28;

// Alpha of an opacity: fully opaque above 1, and for a value that is not a
// number (every comparison with it is false).
int alpha(double opacity) {
  // A NaN would pass through the clamp below, and casting it to int is undefined.
  if (std::isnan(opacity)) return 0;
  // ASS alpha runs backwards, 0 being opaque and 255 invisible: an opacity of 0.25 gives
  // round(191.25) = 191.
  const double a = std::round((1 - std::max(opacity, 0.0)) * 255);
  return static_cast<int>(std::clamp(a, 0.0, 255.0));
}

bool near(double a, double b) { return std::fabs(a - b) < 0.0005; }

std::string pos(double x, double y) { return "\\pos(" + fixed3(x) + "," + fixed3(y) + ")"; }

std::string scale_pair(double percent) { return "\\fscx" + fixed3(percent) + "\\fscy" + fixed3(percent); }

}  // namespace

CaptionAnimationTags keyframed_word_tags(const WordTransformSegment& s, double anchor_x, double anchor_y) {
  CaptionAnimationTags tags;
  const double x1 = s.start_offset_x + anchor_x, y1 = s.start_offset_y + anchor_y;
  const double x2 = s.end_offset_x + anchor_x, y2 = s.end_offset_y + anchor_y;
  tags.position = near(x1, x2) && near(y1, y2)
                      ? pos(x1, y1)
                      : "\\move(" + fixed3(x1) + "," + fixed3(y1) + "," + fixed3(x2) + "," + fixed3(y2) + ")";
  const int a0 = alpha(s.start_opacity), a1 = alpha(s.end_opacity);
  const std::string d = std::to_string(s.duration_ms);
  if (a0 != 0 || a1 != 0) {
    // Alpha runs from a0 to a1 over the whole step and then holds: opacity 0 to 1 over 200 ms
    // gives \fade(255,0,0,0,200,200,200).
    tags.fade = "\\fade(" + std::to_string(a0) + "," + std::to_string(a1) + "," + std::to_string(a1) + ",0," + d + "," +
                d + "," + d + ")";
  }
  const double sx = s.start_scale * 100, ex = s.end_scale * 100;
  if (near(sx, 100) && near(ex, 100)) {
    // unchanged
  } else if (near(sx, ex)) {
    tags.scale = scale_pair(sx);
  } else {
    tags.scale = scale_pair(sx) + "\\t(0," + d + "," + scale_pair(ex) + ")";
  }
  return tags;
}

CaptionAnimationTags caption_animation_tags(std::string_view animation, const CaptionAnimationStep& step, double x,
                                            double y) {
  if (step.keyframed) return keyframed_word_tags(step.segment, x, y);
  const std::int64_t o = step.timing.offset_ms;
  const std::int64_t e = step.timing.end_ms;
  // Once 180 ms have passed, both entrance times would be zero or negative, so slide and pop use
  // their resting state instead.
  const bool late = o >= kEntranceMs && step.timing.explicit_times;
  CaptionAnimationTags tags;
  if (animation == "slide" && !late) {
    // With an offset of 50 the move runs from -50 to 130 ms, so this line continues the slide
    // already under way.
    tags.position = "\\move(" + fixed3(x) + "," + fixed3(y + kSlideDistance) + "," + fixed3(x) + "," + fixed3(y) + "," +
                    std::to_string(-o) + "," + std::to_string(kEntranceMs - o) + ")";
  } else {
    tags.position = pos(x, y);
  }
  if (animation == "none") return tags;
  // An event cut from the middle of a caption is transparent before the
  // caption began and after it ended; its fade is placed against its own start.
  tags.fade = step.timing.explicit_times
                  ? "\\fade(255,0,255," + std::to_string(-o) + "," + std::to_string(kFadeMs - o) + "," +
                        std::to_string(e - o - kFadeMs) + "," + std::to_string(e - o) + ")"
                  : "\\fad(120,120)";
  if (animation == "pop" && !late) {
    // With an offset of 90 the growth runs from -90 to 90 ms, so the line opens halfway, at 91
    // percent.
    tags.scale = "\\fscx82\\fscy82\\t(" + std::to_string(-o) + "," + std::to_string(kEntranceMs - o) +
                 ",\\fscx100\\fscy100)";
  }
  return tags;
}

WordTransformSegment transform_segment(const CaptionAnimationState& from, const CaptionAnimationState& to,
                                       std::int64_t length_ms) {
  WordTransformSegment s;
  s.start_opacity = from.opacity;
  s.start_scale = from.scale;
  s.start_offset_x = from.offsetX;
  s.start_offset_y = from.offsetY;
  s.end_opacity = to.opacity;
  s.end_scale = to.scale;
  s.end_offset_x = to.offsetX;
  s.end_offset_y = to.offsetY;
  s.duration_ms = length_ms;
  return s;
}

}  // namespace vexlo::nle::captions
