#pragma once
// The rules both export routes decide by, written once on the typed records:
// which effects act, which custom role an effect plays, which tracks a
// sequence plays under the solo rule, and which keyframe lanes animate.

#include <string_view>

#include "vexlo/nle/document/evaluation.h"
#include "vexlo/nle/document/records.h"

namespace vexlo::nle {

// ---- Effects ----------------------------------------------------------------

// A "custom" effect that is on and whose `role` parameter is `role`.
bool effect_has_role(const Effect& effect, std::string_view role);
// An effect of `kind` that is on.
bool effect_is(const Effect& effect, std::string_view kind);
bool is_text_overlay(const Effect& effect);
bool is_media_loop(const Effect& effect);
bool is_person_matte(const Effect& effect);
// A webcam effect that is on but hides the camera (`show` is false).
bool is_hidden_webcam(const Effect& effect);
// A colour adjustment or source filter that is on.
bool is_filtering(const Effect& effect);

// ---- Clips ------------------------------------------------------------------

bool clip_has_effect(const Clip& clip, std::string_view kind);
bool clip_has_text_overlay(const Clip& clip);
bool clip_has_media_loop(const Clip& clip);
bool clip_has_person_matte(const Clip& clip);
bool clip_has_hidden_webcam(const Clip& clip);
bool clip_has_filtering(const Clip& clip);
// The clip draws an overlay of its own: a click, caption or cursor effect, or
// a text overlay.
bool clip_draws_overlay(const Clip& clip);

// ---- Tracks -----------------------------------------------------------------

// Some track the sequence orders is soloed: `sequence_has_solo` of
// evaluation.h, which the frame scene decides by too. Under the solo rule a track plays when nothing is soloed or it is.
inline bool track_plays(const Track& track, bool any_solo) { return !any_solo || track.solo; }
bool is_visual_track(const Track& track);  // "video" or "overlay"

// ---- Keyframe lanes -----------------------------------------------------------

// A lane that animates: it holds at least one keyframe.
inline bool lane_animates(const KeyframeTrack& lane) { return !lane.keyframes.empty(); }
bool is_crop_property(std::string_view property);
// The first lane of `property` that animates, or nullptr.
const KeyframeTrack* animated_lane(const Effect& effect, std::string_view property);
bool effect_animates(const Effect& effect);
// A transform that is on animates an edge of the crop, so the crop is read
// frame by frame.
bool clip_keys_crop(const Clip& clip);

}  // namespace vexlo::nle
