/*
 * Answers the plan's questions about a clip's effects and transitions: which effect applies, what
 * a parameter's value or keyed extreme is, and how a keyed value reads as an ffmpeg expression.
 * The lookups hand back JSON values, or null when nothing matches, and the number readers take
 * that null and return the caller's fallback, so the two can be chained without a check. The
 * expression helpers at the end rewrite finished text for filters that name time differently or
 * need separators escaped.
 */
#include "vexlo/nle/export/plan/effect_lookups.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "effect_views.h"
#include "vexlo/nle/document/lenient_values.h"
#include "vexlo/nle/document/parameters.h"
#include "vexlo/nle/document/keyframes.h"
#include "vexlo/nle/export/plan/capture_content.h"
#include "vexlo/nle/export/plan/zoom_expression.h"

namespace vexlo::nle::export_plan {
namespace {

using namespace plan_detail;

// The choice is made on parsed views that are gone on return, so the matching JSON value is handed
// back instead, and callers parse it again when they need its parameters.
const json::Value* first_of_kind(const json::Value* effects, std::string_view kind) {
  const std::vector<Effect> views = lenient_effects(effects);
  return value_of(effects, views, first_enabled_of_kind(views, kind));
}

const json::Value* custom_role(const json::Value* effects, std::string_view role) {
  const std::vector<Effect> views = lenient_effects(effects);
  return value_of(effects, views, first_enabled_custom_role(views, role));
}

// Serves as test and lookup in one: the same pointer comes back if the kind matches, otherwise
// null, and a null transition stays null.
const json::Value* transition_of_kind(const json::Value* transition, std::string_view kind) {
  return transition != nullptr && lenient_transition(*transition).kind == kind ? transition : nullptr;
}

double parameter_or(const Effect& effect, std::string_view name, double fallback) {
  return finite_parameter(effect.parameters, name).value_or(fallback);
}

// Folds the parameter's plain value together with its keys, so the plain value counts even where
// keys exist: a scale of 1 with keys 1.5 and 2 has a maximum of 2 and a minimum of 1. The fallback
// takes the plain value's place when that is missing. Tracks of other properties and keys without
// a finite number are passed over.
double keyframed_fold(const json::Value* effect, std::string_view name, double fallback,
                      const std::function<double(double, double)>& fold) {
  if (effect == nullptr) return fallback;
  const Effect view = lenient_effect(*effect);
  double out = parameter_or(view, name, fallback);
  for (const KeyframeTrack& track : view.keyframes) {
    if (track.property != name) continue;
    for (const Keyframe& key : track.keyframes) {
      // A NaN fallback means there is no plain value to count: the first usable key replaces it,
      // and later keys fold into that. Without such a key the NaN is returned, so a caller passing
      // one must test for it.
      if (auto v = lenient::finite_number(&key.value)) out = std::isnan(out) ? *v : fold(out, *v);
    }
  }
  return out;
}

// The search resumes after the inserted text. Escaping a comma inserts another comma, and starting
// again from the same place would never end.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

}  // namespace

// An enabled transform wins over an enabled webcam effect, whichever of them holds the keyframes.
// Keys on the webcam effect are therefore not seen through this lookup while a transform is
// enabled.
const json::Value* keyframe_owner_effect(const json::Value* effects) {
  if (const json::Value* transform = first_of_kind(effects, "transform")) return transform;
  return first_of_kind(effects, "webcam");
}

const json::Value* first_enabled_zoom_effect(const json::Value* effects) { return first_of_kind(effects, "zoom"); }

// Turns the value into null for a clip with a zoom effect, so that code taking the result treats
// it as absent.
const json::Value* unless_zoomed(const json::Value* value, const json::Value& clip) {
  return clip_zoom_effect(lenient_clip_effects(clip)) != nullptr ? nullptr : value;
}

bool has_text_overlay_effect(const json::Value* effects) { return custom_role(effects, "textOverlay") != nullptr; }
bool has_media_loop_effect(const json::Value* effects) { return custom_role(effects, "mediaLoop") != nullptr; }
const json::Value* find_audio_automation_effect(const json::Value* effects) {
  return custom_role(effects, "audioAutomation");
}

const json::Value* is_fade_color_transition(const json::Value* t) { return transition_of_kind(t, "fade-color"); }
const json::Value* is_cross_dissolve_transition(const json::Value* t) {
  return transition_of_kind(t, "cross-dissolve");
}
const json::Value* is_audio_crossfade_transition(const json::Value* t) {
  return transition_of_kind(t, "audio-crossfade");
}

// The window names one clip by its id; every other clip gets nothing, so callers can ask for each
// clip without comparing ids themselves.
std::optional<EndMotionWindow> end_motion_for_clip(const std::optional<EndMotionWindow>& window,
                                                   const json::Value& clip) {
  if (!window || lenient_id(clip) != window->clip_id) return std::nullopt;
  return window;
}

std::uint64_t read_duration_us(const json::Value& object) { return lenient_duration_us(object); }

double number_or_default(const json::Value* value, double fallback) { return lenient::finite_number(value).value_or(fallback); }

double effect_parameter_number(const json::Value* effect, std::string_view name, double fallback) {
  return effect == nullptr ? fallback : parameter_or(lenient_effect(*effect), name, fallback);
}

double effect_pan_value(const json::Value* effect, double fallback) {
  return effect_parameter_number(effect, "pan", fallback);
}

// One keyed side is enough. read_at_drawn_size relies on this to leave such footage at its full
// size.
bool has_keyframed_crop(const json::Value* effect) {
  return effect_has_keyframe_track(effect, "cropTop") || effect_has_keyframe_track(effect, "cropLeft") ||
         effect_has_keyframe_track(effect, "cropRight") || effect_has_keyframe_track(effect, "cropBottom");
}
bool has_keyframed_opacity(const json::Value* effect) { return effect_has_keyframe_track(effect, "opacity"); }
bool has_keyframed_pan(const json::Value* effect) { return effect_has_keyframe_track(effect, "pan"); }

bool any_effect_has_keyframes(const json::Value* effects) {
  return any_effect_has_keyframe_tracks(lenient_effects(effects));
}

// drawn_size.cpp bounds a clip's zoom with this before it picks a smaller read size, so leaving
// out a key would make the footage too small at that key.
double keyframed_parameter_max(const json::Value* effect, std::string_view name, double fallback) {
  return keyframed_fold(effect, name, fallback, [](double a, double b) { return std::max(a, b); });
}

double keyframed_parameter_min(const json::Value* effect, std::string_view name, double fallback) {
  return keyframed_fold(effect, name, fallback, [](double a, double b) { return std::min(a, b); });
}

// Without an owner the result is a constant. Otherwise the effect's plain value, or the fallback
// when it has none, goes to the track conversion as its default, and an error from that conversion
// reaches the caller.
Result<std::string> keyframed_parameter_expression(const json::Value* owner, std::string_view name,
                                                   double fallback, std::uint64_t offset_us) {
  if (owner == nullptr) return format_expr_number(fallback);
  return keyframe_track_to_ffmpeg_expr(*owner, name, effect_parameter_number(owner, name, fallback), offset_us);
}

// Works on the text alone and knows two spellings of time, "lt(t," and "(t-":
// "if(lt(t,2),(t-1)*3,4)" becomes "if(lt(T,2),(T-1)*3,4)". A t written any other way, such as
// "t*2", stays as it is, so expressions passed here must keep to those two forms. The new name may
// be a whole expression, as the frame time in clip_zoom.cpp is; it should then carry its own
// parentheses.
std::string rename_time_variable(std::string_view expression, std::string_view name) {
  std::string out(expression);
  replace_all(out, "lt(t,", "lt(" + std::string(name) + ",");
  replace_all(out, "(t-", "(" + std::string(name) + "-");
  return out;
}

// The rename comes first because it looks for "lt(t,", which an escaped comma would no longer
// match. sendcmd reads commas and semicolons as separators of its own, so each one in the
// expression gets two backslashes in the resulting text, written as four in the literal.
std::string sendcmd_time_expression(std::string_view expression) {
  std::string out = rename_time_variable(expression, "T");
  replace_all(out, ",", "\\\\,");
  replace_all(out, ";", "\\\\;");
  return out;
}

std::string zoompan_pan_expression(std::string_view centre, std::string_view span, std::string_view focus,
                                   std::string_view scale) {
  return clamped_zoom_window_expr(centre, span, focus, scale);
}

}  // namespace vexlo::nle::export_plan
