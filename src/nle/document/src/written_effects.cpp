/*
 * Reads a clip's effects together with their keyframe tracks as they were written, then answers
 * which tracks animate and whether two match. Reading goes from clip to effect to track, and a
 * track keeps a pointer to its keyframe array instead of a copy. The JSON that was read must
 * therefore outlive the records and stay unchanged while they are in use.
 */
#include "vexlo/nle/document/written_effects.h"

#include "vexlo/nle/document/json_members.h"
#include "vexlo/nle/document/lenient_records.h"
#include "vexlo/nle/document/lenient_values.h"

namespace vexlo::nle {
namespace {

using detail::member;

const json::Value* written_array(const json::Value* v) { return v != nullptr && v->is_array() ? v : nullptr; }

}  // namespace

// A property that is not text stays unset and keyframes that are not an array stay null; neither
// drops the track.
WrittenKeyframeTrack lenient_written_keyframe_track(const json::Value& track) {
  WrittenKeyframeTrack out;
  if (const std::string* property = lenient::text(member(track, "property"))) out.property = *property;
  out.keyframes = written_array(member(track, "keyframes"));
  return out;
}

WrittenEffect lenient_written_effect(const json::Value& effect) {
  WrittenEffect out;
  out.effect = lenient_effect(effect);
  out.parametersWritten = member(effect, "parameters") != nullptr;
  if (const json::Value* tracks = written_array(member(effect, "keyframes"))) {
    out.tracks.reserve(tracks->size());
    // Each element gets a record, malformed or not, so positions in `tracks` match those in the
    // written array.
    for (const json::Value& track : *tracks) out.tracks.push_back(lenient_written_keyframe_track(track));
  }
  return out;
}

std::vector<WrittenEffect> lenient_written_clip_effects(const json::Value& clip) {
  std::vector<WrittenEffect> out;
  if (const json::Value* effects = clip_effect_values(clip)) {
    out.reserve(effects->size());
    for (const json::Value& effect : *effects) out.push_back(lenient_written_effect(effect));
  }
  return out;
}

bool is_animated(const WrittenKeyframeTrack& track) {
  return track.property.has_value() && track.keyframes != nullptr && !track.keyframes->empty();
}

// The pointers aim into `effect.tracks`, so the effect must outlive the result and its tracks must
// not be resized meanwhile.
std::vector<const WrittenKeyframeTrack*> animated_tracks(const WrittenEffect& effect) {
  std::vector<const WrittenKeyframeTrack*> out;
  for (const WrittenKeyframeTrack& track : effect.tracks)
    if (is_animated(track)) out.push_back(&track);
  return out;
}

const WrittenKeyframeTrack* first_track_of(const std::vector<const WrittenKeyframeTrack*>& tracks,
                                           std::string_view property) {
  for (const WrittenKeyframeTrack* track : tracks)
    if (track->property == property) return track;
  return nullptr;
}

// The first track naming the property decides, even when it has no keyframes. With an empty "x"
// track before a filled one this gives null, whereas first_track_of over animated_tracks finds the
// second, since empty tracks were dropped there.
const json::Value* first_track_keyframes(const WrittenEffect& effect, std::string_view property) {
  for (const WrittenKeyframeTrack& track : effect.tracks) {
    if (track.property != property) continue;
    return track.keyframes != nullptr && !track.keyframes->empty() ? track.keyframes : nullptr;
  }
  return nullptr;
}

// Works on a copy, so the document keeps its keys; a key that is absent is no error.
std::optional<json::Value> keyframe_without(const json::Value& keyframe, std::initializer_list<const char*> keys) {
  if (!keyframe.is_object()) return std::nullopt;
  json::Value copy = keyframe;
  for (const char* key : keys) copy.erase(key);
  return copy;
}

bool same_keyframes_but_ids(const WrittenKeyframeTrack& a, const WrittenKeyframeTrack& b) {
  // Two tracks without an array are the same, but a missing array and an empty one are not.
  if (a.keyframes == nullptr || b.keyframes == nullptr) return a.keyframes == b.keyframes;
  const json::Value& x = *a.keyframes;
  const json::Value& y = *b.keyframes;
  if (x.size() != y.size()) return false;
  for (std::size_t i = 0; i < x.size(); ++i)
    if (keyframe_without(x[i], {"id"}) != keyframe_without(y[i], {"id"})) return false;
  return true;
}

// Two values without an id count as the same, one with and one without do not. Ids are compared as
// JSON values, so they need not be text.
bool same_written_id(const json::Value& a, const json::Value& b) {
  const json::Value* x = member(a, "id");
  const json::Value* y = member(b, "id");
  return (x == nullptr && y == nullptr) || (x != nullptr && y != nullptr && *x == *y);
}

}  // namespace vexlo::nle
