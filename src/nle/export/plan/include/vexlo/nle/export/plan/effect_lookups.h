#pragma once
// Reading a clip's effects for the export graph: which effect owns the
// keyframes, which zoom applies, which custom role is present, parameter
// numbers with defaults, the extremes of animated parameters and their time
// expressions. All pure; every function answers its default, none or false
// on missing keys, other JSON types and numbers that are not finite.
//
// Rules: an effect is enabled unless `enabled` is the boolean false; a JSON
// number of any form reads as a double and a non-finite one counts as
// absent; kinds and roles match byte for byte.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vexlo/core/json.h"
#include "vexlo/core/result.h"

namespace vexlo::nle::export_plan {

// ---- Effect lookups (an effect list is a clip's `effects` array) ----------

// The first enabled "transform" effect, else the first enabled "webcam" one:
// its parameters and keyframes drive the clip's transform, crop and opacity.
const json::Value* keyframe_owner_effect(const json::Value* effects);
const json::Value* first_enabled_zoom_effect(const json::Value* effects);
// `value` unless the clip holds an enabled "zoom" effect.
const json::Value* unless_zoomed(const json::Value* value, const json::Value& clip);
bool has_text_overlay_effect(const json::Value* effects);
bool has_media_loop_effect(const json::Value* effects);
const json::Value* find_audio_automation_effect(const json::Value* effects);
// Transition objects by kind (no enabled rule for transitions).
const json::Value* is_fade_color_transition(const json::Value* transition);
const json::Value* is_cross_dissolve_transition(const json::Value* transition);
const json::Value* is_audio_crossfade_transition(const json::Value* transition);

// The side-by-side end motion window a clip may own.
struct EndMotionWindow {
  std::string clip_id;
  std::int64_t start_us = 0;
  std::int64_t duration_us = 0;
};
std::optional<EndMotionWindow> end_motion_for_clip(const std::optional<EndMotionWindow>& window,
                                                   const json::Value& clip);
// `durationUs` as a non-negative integer, else 0.
std::uint64_t read_duration_us(const json::Value& object);

// ---- Parameter readers -------------------------------------------------------

double number_or_default(const json::Value* value, double fallback);
double effect_parameter_number(const json::Value* effect, std::string_view name, double fallback);
double effect_pan_value(const json::Value* effect, double fallback);

// ---- Keyframe tests and extremes -------------------------------------------

bool has_keyframed_crop(const json::Value* effect);
bool has_keyframed_opacity(const json::Value* effect);
bool has_keyframed_pan(const json::Value* effect);
// Some element (enabled or not) with a non-empty `keyframes` array.
bool any_effect_has_keyframes(const json::Value* effects);
// The static parameter (else the default) folded with every keyframe value of
// every track of that property.
double keyframed_parameter_max(const json::Value* effect, std::string_view name, double fallback);
double keyframed_parameter_min(const json::Value* effect, std::string_view name, double fallback);

// ---- Expressions ----------------------------------------------------------------

// Without an owner the default with nine decimals; with one, the keyframe
// expression in `t` of that property, keyframe times shifted by offset_us.
Result<std::string> keyframed_parameter_expression(const json::Value* owner, std::string_view name,
                                                   double fallback, std::uint64_t offset_us);
// A time expression for the audio command scheduler: `T` for `t`, commas and
// semicolons escaped twice.
std::string sendcmd_time_expression(std::string_view expression);
// `t` renamed as the filter names its time ("T" or "in_time"); only the two
// spellings keyframe expressions use ("lt(t," and "(t-") are rewritten.
std::string rename_time_variable(std::string_view expression, std::string_view name);
// The zoom-and-pan window edge that keeps `focus` within half the visible
// span around `centre` at the current zoom.
std::string zoompan_pan_expression(std::string_view centre, std::string_view span, std::string_view focus,
                                   std::string_view scale);

}  // namespace vexlo::nle::export_plan
