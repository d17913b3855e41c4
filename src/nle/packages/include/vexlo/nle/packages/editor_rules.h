#pragma once
// Small rules of the editor back end: whether an asset carries alpha, and
// the keyframe tests export planning asks of effects.

#include <string>
#include <string_view>

#include "vexlo/core/json.h"

namespace vexlo::nle::packages {

// Images never; `hasAlpha` true, or a `motion` other than null, yes.
bool asset_has_alpha(const json::Value& asset);

// The keyframe track is for `name` and holds a finite numeric value.
bool parameter_has_keyframes(const json::Value& keyframe_track, std::string_view name);
// An enabled "transform" effect with a non-empty crop keyframe track.
bool has_animated_crop(const json::Value& effect);

}  // namespace vexlo::nle::packages
