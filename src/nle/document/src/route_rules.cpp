/*
 * Predicates over parsed effects, clips and tracks, with a few lookups that hand back a stored
 * value. The clip questions ask whether some enabled effect matches, either through the
 * first_enabled searches or by running an effect predicate over the clip's effects. Parameters are
 * loose JSON, so their type is tested before they are read, and a wrong type counts like an absent
 * key. Keyframes are only tested for presence; nothing is evaluated at a point in time.
 */
#include "vexlo/nle/document/route_rules.h"

#include <algorithm>

namespace vexlo::nle {

namespace {

bool text_parameter_is(const ParameterMap& parameters, std::string_view key, std::string_view text) {
  const auto found = parameters.find(std::string(key));
  return found != parameters.end() && found->second.is_string() && found->second.get_ref<const std::string&>() == text;
}

bool has_role_on(const Clip& clip, std::string_view role) {
  return first_enabled_custom_role(clip.effects, role) != nullptr;
}

// A lane can exist without keyframes, and such a lane does not animate anything.
bool lane_animates(const KeyframeTrack& lane) { return !lane.keyframes.empty(); }

}  // namespace

// Includes the enabled test, so a disabled effect is of no kind as far as the callers here are
// concerned.
bool effect_is(const Effect& effect, std::string_view kind) { return effect.enabled && effect.kind == kind; }

bool is_media_loop(const Effect& effect) { return effect.enabled && is_custom_role(effect, "mediaLoop"); }
bool is_person_matte(const Effect& effect) { return effect.enabled && is_custom_role(effect, "matte"); }

// Hidden needs an explicit boolean false in "show"; a webcam effect without that parameter counts
// as shown.
bool is_hidden_webcam(const Effect& effect) {
  if (!effect_is(effect, "webcam")) return false;
  const auto show = effect.parameters.find("show");
  return show != effect.parameters.end() && show->second.is_boolean() && !show->second.get<bool>();
}

// Any effect kind may carry these roles, not only "custom": the colour and
// filter steps are named by the role alone.
bool is_filtering(const Effect& effect) {
  return effect.enabled && (text_parameter_is(effect.parameters, "role", "colorAdjust") ||
                            text_parameter_is(effect.parameters, "role", "sourceFilter"));
}

bool is_image_background(const Effect& effect) {
  return effect_is(effect, "background") && text_parameter_is(effect.parameters, "backgroundType", "image");
}

// A background has a second switch, the "enabled" parameter, beside the effect's own flag. Only an
// explicit boolean false there turns it off; is_image_background does not consult it.
bool is_video_background(const Effect& effect) {
  const auto on = effect.parameters.find("enabled");
  const bool switched_off = on != effect.parameters.end() && on->second.is_boolean() && !on->second.get<bool>();
  return effect_is(effect, "background") && !switched_off &&
         text_parameter_is(effect.parameters, "backgroundType", "video");
}

// Neither the effect's role nor its enabled flag is tested, so the caller picks the effect first.
// A negative or floating-point duration gives no value, while a stored 0 is returned as 0 and must
// be ruled out before dividing by it.
std::optional<std::uint64_t> media_loop_period_us(const Effect& effect) {
  const auto found = effect.parameters.find("loopDurationUs");
  if (found == effect.parameters.end()) return std::nullopt;
  const json::Value& v = found->second;
  if (v.is_number_unsigned()) return v.get<std::uint64_t>();
  if (v.is_number_integer() && v.get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(v.get<std::int64_t>());
  return std::nullopt;
}

// The pointer refers to the string inside the effect's parameters, so it must not be kept past a
// change to them or the end of the effect.
const std::string* background_asset_id(const Effect& effect) {
  const auto found = effect.parameters.find("backgroundAssetId");
  return found != effect.parameters.end() && found->second.is_string() ? found->second.get_ptr<const std::string*>()
                                                                       : nullptr;
}

bool clip_has_effect(const Clip& clip, std::string_view kind) {
  return first_enabled_of_kind(clip.effects, kind) != nullptr;
}
bool clip_has_text_overlay(const Clip& clip) { return has_role_on(clip, "textOverlay"); }
bool clip_has_media_loop(const Clip& clip) { return has_role_on(clip, "mediaLoop"); }
bool clip_has_person_matte(const Clip& clip) { return has_role_on(clip, "matte"); }
bool clip_has_hidden_webcam(const Clip& clip) {
  return std::any_of(clip.effects.begin(), clip.effects.end(), is_hidden_webcam);
}
bool clip_has_filtering(const Clip& clip) { return std::any_of(clip.effects.begin(), clip.effects.end(), is_filtering); }

// The predicate tests only kind and role, because first_enabled_effect has already dropped
// disabled effects.
bool clip_draws_overlay(const Clip& clip) {
  return first_enabled_effect(clip.effects, [](const Effect& e) {
           return e.kind == "click" || e.kind == "caption" || e.kind == "cursor" || is_text_overlay(e);
         }) != nullptr;
}

bool is_visual_track(const Track& track) { return track.kind == "video" || track.kind == "overlay"; }

bool is_crop_property(std::string_view property) {
  return property == "cropTop" || property == "cropLeft" || property == "cropRight" || property == "cropBottom";
}

// An empty lane is passed over rather than ending the search, so a later lane for the same
// property can still be found. The effect's enabled flag is not consulted.
const KeyframeTrack* animated_lane(const Effect& effect, std::string_view property) {
  for (const KeyframeTrack& lane : effect.keyframes)
    if (lane.property == property && lane_animates(lane)) return &lane;
  return nullptr;
}

bool effect_animates(const Effect& effect) {
  return std::any_of(effect.keyframes.begin(), effect.keyframes.end(), lane_animates);
}

// Needs an enabled transform effect with at least one keyframe on a crop property; static crop
// values and empty crop lanes do not count.
bool clip_keys_crop(const Clip& clip) {
  return std::any_of(clip.effects.begin(), clip.effects.end(), [](const Effect& e) {
    return effect_is(e, "transform") &&
           std::any_of(e.keyframes.begin(), e.keyframes.end(), [&e](const KeyframeTrack& lane) {
             return is_crop_property(lane.property) && has_keyed_property(e, lane.property);
           });
  });
}

}  // namespace vexlo::nle
