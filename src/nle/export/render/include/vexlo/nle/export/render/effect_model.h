#pragma once
// How both export routes read effects from the document value: the enabled
// rule, custom roles, keyframe tracks and which animations count, and the
// opacity and image-overlay animation rules of the exact route. All pure.

#include <optional>
#include <string_view>
#include <vector>

#include "vexlo/core/json.h"
#include "vexlo/core/result.h"
#include "vexlo/nle/document/records.h"
#include "vexlo/nle/document/scene.h"

namespace vexlo::nle::export_render {

// Active unless `enabled` is the boolean false.
bool effect_is_active(const json::Value& effect);
bool is_custom_role_effect(const json::Value& effect, std::string_view role);
bool is_person_matte_effect(const json::Value& effect);
bool is_media_loop_effect(const json::Value& effect);
bool is_hidden_webcam_effect(const json::Value& effect);
bool is_filtering_effect(const json::Value& effect);  // colour adjustment or source filter
bool clip_has_person_matte(const json::Value& clip);
bool clip_has_filter_effects(const json::Value& clip);
bool is_unlooped_video_clip(const json::Value& document, const json::Value& clip);
void retain_clips_without_hidden_webcam(std::vector<json::Value>& clips);
// A keyframe track with a text property and a non-empty keyframe list.
bool is_animated_track(const json::Value& track);
bool effect_is_animated(const json::Value& effect);
const json::Value* find_keyframe_track(const json::Value& effect, std::string_view property);
std::optional<json::Value> keyframe_timing(const json::Value& keyframe);
Status check_gpu_clip_opacity(const json::Value& clip);
// The typed clip draws an overlay of its own: an enabled click, caption or
// cursor effect, or a custom text overlay.
bool clip_has_overlay_effect(const Clip& clip);
// The layer's opacity may be applied as a plain factor: opaque, or a
// translucent layer without shadow, housing, webcam or backdrop card.
bool layer_opacity_is_direct(const StyledLayer& layer);
Status check_animated_image_overlay(const json::Value& clip);

}  // namespace vexlo::nle::export_render
