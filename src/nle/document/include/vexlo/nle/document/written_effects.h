#pragma once
// An effect as the compositor's admission checks it: the lenient record of
// lenient_records.h and, beside it, what that record does not keep but the
// admission decides by as written: whether `parameters` is there at all (of
// any type), so an effect that leaves it out is told from one whose
// parameters are `{}`, and each keyframe track with its `keyframes` as
// written, so two tracks are compared keyframe for keyframe, members the
// record does not name included. The keyframes point into the value read,
// which outlives the record.

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vexlo/core/json.h"
#include "vexlo/nle/document/records.h"

namespace vexlo::nle {

struct WrittenKeyframeTrack {
  std::optional<std::string> property;     // a text, else none
  const json::Value* keyframes = nullptr;  // the array as written, else none
};

struct WrittenEffect {
  Effect effect;                             // `lenient_effect`
  bool parametersWritten = false;            // `parameters` of any value
  std::vector<WrittenKeyframeTrack> tracks;  // every element of an array `keyframes`, in order
};

WrittenKeyframeTrack lenient_written_keyframe_track(const json::Value& track);
WrittenEffect lenient_written_effect(const json::Value& effect);
// A clip's `effects` when an array (else none), each read as above.
std::vector<WrittenEffect> lenient_written_clip_effects(const json::Value& clip);

// A track that animates: a text property and at least one keyframe.
bool is_animated(const WrittenKeyframeTrack& track);
// The effect's animated tracks, in order.
std::vector<const WrittenKeyframeTrack*> animated_tracks(const WrittenEffect& effect);
// The first animated track of a property among these, else none.
const WrittenKeyframeTrack* first_track_of(const std::vector<const WrittenKeyframeTrack*>& tracks,
                                           std::string_view property);
// The keyframes of the effect's first track of `property`, when that track
// holds any; none when it holds none or no track names the property.
const json::Value* first_track_keyframes(const WrittenEffect& effect, std::string_view property);

// A keyframe as written with these members left out; none for a keyframe
// that is not an object (two of those compare as the same).
std::optional<json::Value> keyframe_without(const json::Value& keyframe, std::initializer_list<const char*> keys);
// Two animated tracks of the same keyframes, their ids aside.
bool same_keyframes_but_ids(const WrittenKeyframeTrack& a, const WrittenKeyframeTrack& b);

// Whether two values' `id` members are the same JSON as written; two that
// both leave it out count as the same.
bool same_written_id(const json::Value& a, const json::Value& b);

}  // namespace vexlo::nle
