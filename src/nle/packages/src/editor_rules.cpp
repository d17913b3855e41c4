/*
 * Answers yes-or-no questions about document JSON: whether an asset may carry transparency,
 * whether a parameter has usable keyframes, and whether a transform effect animates its crop. The
 * queries only read, and an absent member or one of the wrong type leads to a plain answer instead
 * of an error.
 */
#include "vexlo/nle/packages/editor_rules.h"

#include <cmath>

#include "vexlo/nle/document/json_members.h"

namespace vexlo::nle::packages {
namespace {

using detail::member;

bool text_is(const json::Value& v, std::string_view key, std::string_view expected) {
  const json::Value* m = member(v, key);
  return m && m->is_string() && m->get_ref<const std::string&>() == expected;
}

}  // namespace

bool asset_has_alpha(const json::Value& asset) {
  // The kind is tested first, so an image with hasAlpha true still gives false.
  if (text_is(asset, "kind", "image")) return false;
  const json::Value* has_alpha = member(asset, "hasAlpha");
  if (has_alpha && has_alpha->is_boolean() && has_alpha->get<bool>()) return true;
  const json::Value* motion = member(asset, "motion");
  // For other kinds a non-null motion counts even where hasAlpha is false.
  return motion && !motion->is_null();
}

bool parameter_has_keyframes(const json::Value& keyframe_track, std::string_view name) {
  if (!text_is(keyframe_track, "property", name)) return false;
  const json::Value* keyframes = member(keyframe_track, "keyframes");
  if (!keyframes || !keyframes->is_array()) return false;
  for (const json::Value& keyframe : *keyframes) {
    const json::Value* value = member(keyframe, "value");
    // One finite number is enough; entries without one are passed over.
    if (value && value->is_number() && std::isfinite(value->get<double>())) return true;
  }
  return false;
}

bool has_animated_crop(const json::Value& effect) {
  if (!text_is(effect, "kind", "transform")) return false;
  const json::Value* enabled = member(effect, "enabled");
  // Only an explicit false turns the effect off; a missing or non-boolean enabled counts as on.
  if (enabled && enabled->is_boolean() && !enabled->get<bool>()) return false;
  const json::Value* tracks = member(effect, "keyframes");
  if (!tracks || !tracks->is_array()) return false;
  for (const json::Value& track : *tracks) {
    const json::Value* property = member(track, "property");
    if (!property || !property->is_string()) continue;
    const std::string& p = property->get_ref<const std::string&>();
    if (p != "cropTop" && p != "cropRight" && p != "cropBottom" && p != "cropLeft") continue;
    const json::Value* keyframes = member(track, "keyframes");
    // A non-empty list suffices here; unlike parameter_has_keyframes, the values are not looked
    // at.
    if (keyframes && keyframes->is_array() && !keyframes->empty()) return true;
  }
  return false;
}

}  // namespace vexlo::nle::packages
