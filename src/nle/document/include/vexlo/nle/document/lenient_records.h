#pragma once
// The typed records read the way the Compatible export has always read a
// document: nothing fails, a missing key or a value of another JSON type is
// simply absent and takes the default below. The strict readers of records.h
// refuse such a document; an export of one that was accepted before must
// still come out the same, so its routes read through these.
//
// Defaults: texts are empty; an effect is enabled unless `enabled` is the
// boolean false; a track is shown unless `visible` is the boolean false, and
// muted or soloed only by the boolean true; parameters are the members of an
// object (else none); every element of a `keyframes` array is one entry, a
// keyframe's time a non-negative integer (else 0; beyond the record's range,
// its greatest) and its value as written (else null).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vexlo/core/json.h"
#include "vexlo/nle/document/records.h"

namespace vexlo::nle {

Effect lenient_effect(const json::Value& value);
Keyframe lenient_keyframe(const json::Value& value);
// The `keyframes` of an effect's first keyframe track of `property` that
// holds any, as written (their timing is compared whole); none without one.
const json::Value* keyed_property_values(const json::Value& effect, std::string_view property);
// The effects of a list in order; anything but an array is no effect.
std::vector<Effect> lenient_effects(const json::Value* list);
// A clip's `effects` when that is an array (else none), and those effects
// read as records, in the same order.
const json::Value* clip_effect_values(const json::Value& clip);
std::vector<Effect> lenient_clip_effects(const json::Value& clip);
// A clip's `blendMode` when it is a text ("normal", "screen", ...).
std::optional<std::string> lenient_blend_mode(const json::Value& clip);
// A clip's `assetId` when it is a text.
std::optional<std::string> lenient_clip_asset_id(const json::Value& clip);
// The text of a value's `id`, else empty.
std::string lenient_id(const json::Value& value);
// A clip's times as the export counts them (unsigned microseconds): each a
// non-negative integer, else 0; the source's length and the speed only when
// given (a whole number, a finite number), their readers' fallbacks differing.
struct ClipTiming {
  std::uint64_t timelineStartUs = 0;
  std::uint64_t durationUs = 0;
  std::uint64_t sourceStartUs = 0;
  std::optional<std::uint64_t> sourceDurationUs;
  std::optional<double> speed;
};
ClipTiming lenient_clip_timing(const json::Value& clip);
// The `durationUs` of a clip or transition, and a clip's `timelineStartUs`,
// as a non-negative integer, else 0.
std::uint64_t lenient_duration_us(const json::Value& value);
std::uint64_t lenient_start_us(const json::Value& value);
// A transition's kind (else empty) and a `durationUs` of a non-negative
// integer (else 0); its colour when it is a text.
Transition lenient_transition(const json::Value& value);
// A clip's transition at one end, whenever its member is there (of any type):
// the reading above, and whether its `durationUs` was a usable length (a
// fade without one is drawn by none of the video routes).
enum class ClipEnd { In, Out };
struct ClipTransition {
  Transition transition;
  bool lengthGiven = false;
};
std::optional<ClipTransition> lenient_clip_transition(const json::Value& clip, ClipEnd end);
// A clip's `audio`: finite numbers (else 0 dB, centred), muted only by the
// boolean true.
AudioSettings lenient_audio_settings(const json::Value& clip);
// A sequence's frame as the export counts it: its size and length each a
// non-negative integer (else 0), its rate's terms only when so given, its
// background colour when a text.
struct SequenceSettings {
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  std::uint64_t durationUs = 0;
  std::optional<std::uint64_t> rateNumerator;
  std::optional<std::uint64_t> rateDenominator;
  std::optional<std::string> background;
};
SequenceSettings lenient_sequence_settings(const json::Value& sequence);
// The document's sequence and asset of an id, as written; none when its
// collection or the entry is not there.
const json::Value* lenient_sequence(const json::Value& document, std::string_view id);
const json::Value* lenient_asset_value(const json::Value& document, std::string_view id);
// An asset's size: each a non-negative integer (beyond the record's range,
// its greatest), else none.
Asset lenient_asset(const json::Value& asset);
// A sequence's presentation composition when it is an object: its layout
// text (else empty), the first two text ids of its clips, its background's
// parameters when they are an object. The other fields keep their defaults.
std::optional<PresentationComposition> lenient_presentation_composition(const json::Value& sequence);
// What the export needs of an asset's media beside the record: offline and
// alpha only by the boolean true, the file's `location.path` and the codec
// when texts, the probed rate's terms when non-negative integers (else 0).
struct AssetMedia {
  bool offline = false;
  std::optional<std::string> path;
  std::optional<std::string> codec;
  bool hasAlpha = false;
  std::uint64_t rateNumerator = 0;
  std::uint64_t rateDenominator = 0;
  bool variableFrameRate = false;
};
AssetMedia lenient_asset_media(const json::Value& asset);
// An asset's `kind` ("video", "image", "audio", ...) when it is a text.
std::optional<std::string> lenient_asset_kind(const json::Value& asset);
// Whether a sequence holds a presentation composition (of any value).
bool has_presentation_composition(const json::Value& sequence);
// A clip's own placement: its `transform`, `crop` and `opacity`, each number
// finite or the value of a clip never moved (the clip-transform table's
// defaults). The anchor is not read and stays 0.
Transform lenient_transform(const json::Value& clip);
Crop lenient_crop(const json::Value& clip);
double lenient_opacity(const json::Value& clip);
// A track's own settings; its clips are left out (the list stays empty).
Track lenient_track_settings(const json::Value& value);

// A track a sequence lists: its value in the document, its settings, and its
// `clips` when that is an array (else none).
struct ListedTrack {
  const json::Value* value = nullptr;
  Track settings;
  const json::Value* clips = nullptr;
};
// The track one element of a `trackIds` list names: none for a non-text or
// an id the document's `tracks` lacks.
std::optional<ListedTrack> lenient_listed_track(const json::Value& document, const json::Value& id);
// A sequence's `trackIds` as written (a caller reads only an array).
const json::Value* lenient_track_ids(const json::Value& sequence);
// The tracks named by the text ids of a `trackIds` list, in its order; an id
// the document's `tracks` lacks is skipped.
std::vector<ListedTrack> lenient_listed_tracks(const json::Value& document, const json::Value* track_ids);
// Every track of the document's `tracks` with its key, in key order.
std::vector<std::pair<std::string, ListedTrack>> lenient_tracks_by_key(const json::Value& document);
std::vector<const Track*> settings_of(const std::vector<ListedTrack>& tracks);

// Whether the sequence's presentation composition is "side-by-side" and
// lists this clip's id among its clips.
bool in_side_by_side_composition(const json::Value& sequence, const json::Value& clip);

// The zoom a sequence's picture follows: the first enabled "zoom" effect of
// the clips of its taking-part "video" tracks (solo honoured), in `trackIds`
// order, clips of a side-by-side composition left out. Both values are the
// document's own; none when no clip has one.
struct SequenceZoom {
  const json::Value* clip = nullptr;
  const json::Value* effect = nullptr;
};
SequenceZoom lenient_sequence_zoom(const json::Value& document, const json::Value& sequence,
                                   const json::Value* track_ids);

// A clip plays unless its `enabled` is the boolean false.
bool lenient_clip_enabled(const json::Value& clip);

}  // namespace vexlo::nle
