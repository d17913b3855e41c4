/*
 * Shared rules for which tracks take part and which effect of a clip applies. Solo is decided in
 * two steps: has_solo_track looks at the whole set once, and its answer is passed to the per-track
 * tests. The effect searches all run through first_enabled_effect, so list order decides between
 * several matches and disabled effects are never returned.
 */
#include "vexlo/nle/document/rules.h"

#include <algorithm>

namespace vexlo::nle {

// Null entries are tolerated and count as not soloed.
bool has_solo_track(const std::vector<const Track*>& tracks) {
  return std::any_of(tracks.begin(), tracks.end(), [](const Track* t) { return t != nullptr && t->solo; });
}

bool passes_solo(const Track& track, bool any_solo) { return !any_solo || track.solo; }

// Solo does not override visibility: a hidden track stays out even when it is the soloed one.
bool track_takes_part(const Track& track, bool any_solo) { return track.visible && passes_solo(track, any_solo); }

bool is_custom_role(const Effect& effect, std::string_view role) {
  if (effect.kind != "custom") return false;
  const auto it = effect.parameters.find("role");
  return it != effect.parameters.end() && it->second.is_string() &&
         it->second.get_ref<const std::string&>() == role;
}

bool is_text_overlay(const Effect& effect) { return is_custom_role(effect, "textOverlay"); }

// The result points into the given vector, so it goes stale when the vector is changed or
// destroyed.
const Effect* first_enabled_effect(const std::vector<Effect>& effects,
                                   const std::function<bool(const Effect&)>& wanted) {
  for (const Effect& effect : effects) {
    if (effect.enabled && wanted(effect)) return &effect;
  }
  return nullptr;
}

const Effect* first_enabled_of_kind(const std::vector<Effect>& effects, std::string_view kind) {
  return first_enabled_effect(effects, [kind](const Effect& e) { return e.kind == kind; });
}

const Effect* first_enabled_custom_role(const std::vector<Effect>& effects, std::string_view role) {
  return first_enabled_effect(effects, [role](const Effect& e) { return is_custom_role(e, role); });
}

const Effect* clip_zoom_effect(const std::vector<Effect>& effects) { return first_enabled_of_kind(effects, "zoom"); }

bool has_keyed_property(const Effect& effect, std::string_view property) {
  return std::any_of(effect.keyframes.begin(), effect.keyframes.end(), [property](const KeyframeTrack& track) {
    return track.property == property && !track.keyframes.empty();
  });
}

// Counts tracks that hold no keyframes, and disabled effects too, which makes it broader than
// has_keyed_property.
bool any_effect_has_keyframe_tracks(const std::vector<Effect>& effects) {
  return std::any_of(effects.begin(), effects.end(), [](const Effect& e) { return !e.keyframes.empty(); });
}

}  // namespace vexlo::nle
