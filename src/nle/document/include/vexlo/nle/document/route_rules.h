#pragma once
// The rules the export routes decide by beyond those of rules.h, written on
// the same typed records and, where they can be, in its terms: which effects
// act in a role, which clips draw an overlay of their own, which keyframe
// lanes animate. A rule rules.h states (solo, text overlay, custom role,
// keyed property) is asked of rules.h, never restated here.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vexlo/nle/document/records.h"
#include "vexlo/nle/document/rules.h"

namespace vexlo::nle {

// ---- Effects ----------------------------------------------------------------

// An effect of `kind` that is on.
bool effect_is(const Effect& effect, std::string_view kind);
// A "custom" effect of the role that is on.
bool is_media_loop(const Effect& effect);
bool is_person_matte(const Effect& effect);
// A webcam effect that is on but hides the camera (`show` is false).
bool is_hidden_webcam(const Effect& effect);
// A colour adjustment or source filter that is on.
bool is_filtering(const Effect& effect);
// A background effect that is on and shows an image (`backgroundType` is
// "image"); its asset is its `backgroundAssetId` when that is a text.
bool is_image_background(const Effect& effect);
// The same for a video, unless its own `enabled` parameter is false.
bool is_video_background(const Effect& effect);
const std::string* background_asset_id(const Effect& effect);
// A media loop's period: its `loopDurationUs` when a non-negative integer.
std::optional<std::uint64_t> media_loop_period_us(const Effect& effect);

// ---- Clips ------------------------------------------------------------------

// The clip has an effect of `kind`, or of the role, that is on.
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

bool is_visual_track(const Track& track);  // "video" or "overlay"

// ---- Keyframe lanes -----------------------------------------------------------

bool is_crop_property(std::string_view property);
// The first lane of `property` that holds a keyframe (the lane
// `has_keyed_property` finds), or nullptr.
const KeyframeTrack* animated_lane(const Effect& effect, std::string_view property);
// Some lane of the effect holds a keyframe.
bool effect_animates(const Effect& effect);
// A transform that is on keys an edge of the crop, so the crop is read frame
// by frame.
bool clip_keys_crop(const Clip& clip);

}  // namespace vexlo::nle
