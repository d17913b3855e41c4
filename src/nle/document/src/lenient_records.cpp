/*
 * Builds typed records from the document's JSON, substituting a default or an empty result where a
 * member is missing or has the wrong type, so that one bad entry does not stop the rest from being
 * read. Lookups go through member, small helpers convert the value found, and the record readers
 * combine them, from keyframes up to effects and tracks. Nested lookups are chained without a
 * check in between and rely on member accepting a null pointer. Functions that return JSON
 * pointers, and the records that hold them, refer into the caller's document, which must stay
 * alive and unchanged while they are in use.
 */
#include "vexlo/nle/document/lenient_records.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <utility>

#include "vexlo/nle/document/effect_parameters.h"
#include "vexlo/nle/document/json_members.h"
#include "vexlo/nle/document/lenient_values.h"
#include "vexlo/nle/document/rules.h"

namespace vexlo::nle {
namespace {

using detail::member;

std::string text_or_empty(const json::Value* v) {
  return v != nullptr && v->is_string() ? v->get_ref<const std::string&>() : std::string();
}
// A missing or mistyped member matches neither value, so the caller's form sets the default:
// !is_boolean(v, false) is true unless false is stored, and is_boolean(v, true) is false unless
// true is stored.
bool is_boolean(const json::Value* v, bool expected) {
  return v != nullptr && v->is_boolean() && v->get<bool>() == expected;
}
// Null stands for both a missing member and one that is not an array, so callers need a single
// check.
const json::Value* array_at(const json::Value& v, std::string_view key) {
  const json::Value* m = member(v, key);
  return m != nullptr && m->is_array() ? m : nullptr;
}

// Accepts JSON integers only: -5 and 2.0 both give 0. Unsigned values above the int64 maximum are
// capped at it, since a plain cast would make them negative.
std::int64_t time_or_zero(const json::Value* v) {
  if (v == nullptr) return 0;
  if (v->is_number_unsigned()) {
    const std::uint64_t t = v->get<std::uint64_t>();
    constexpr std::int64_t kMost = std::numeric_limits<std::int64_t>::max();
    return t > static_cast<std::uint64_t>(kMost) ? kMost : static_cast<std::int64_t>(t);
  }
  if (v->is_number_integer() && v->get<std::int64_t>() >= 0) return v->get<std::int64_t>();
  return 0;
}

double finite_or(const json::Value* v, double fallback) { return lenient::finite_number(v).value_or(fallback); }

std::uint64_t whole_or_zero(const json::Value* v) { return lenient::whole_number(v).value_or(0); }

}  // namespace

// Nothing is rejected here: an unreadable time becomes 0, and the value is copied as raw JSON
// whatever its type.
Keyframe lenient_keyframe(const json::Value& value) {
  Keyframe out;
  out.timeUs = time_or_zero(member(value, "timeUs"));
  if (const json::Value* v = member(value, "value")) out.value = *v;
  out.interpolation = text_or_empty(member(value, "interpolation"));
  return out;
}

namespace {

// Each array entry yields one keyframe in stored order, including entries without a usable time or
// value.
KeyframeTrack lenient_keyframe_track(const json::Value& value) {
  KeyframeTrack out;
  out.property = text_or_empty(member(value, "property"));
  if (const json::Value* keys = array_at(value, "keyframes")) {
    out.keyframes.reserve(keys->size());
    for (const json::Value& key : *keys) out.keyframes.push_back(lenient_keyframe(key));
  }
  return out;
}

}  // namespace

Effect lenient_effect(const json::Value& value) {
  Effect out;
  out.id = lenient_id(value);
  out.kind = text_or_empty(member(value, "kind"));
  // Enabled unless the document stores false.
  out.enabled = !is_boolean(member(value, "enabled"), false);
  if (const json::Value* parameters = member(value, "parameters"); parameters != nullptr && parameters->is_object()) {
    for (auto it = parameters->begin(); it != parameters->end(); ++it) out.parameters.emplace(it.key(), it.value());
  }
  if (const json::Value* tracks = array_at(value, "keyframes")) {
    out.keyframes.reserve(tracks->size());
    for (const json::Value& track : *tracks) out.keyframes.push_back(lenient_keyframe_track(track));
  }
  return out;
}

// Returns the raw keyframes of the first track for this property that has any. An empty track does
// not end the search: if the first "scale" track is empty and a second holds three keyframes, the
// second is returned.
const json::Value* keyed_property_values(const json::Value& effect, std::string_view property) {
  const json::Value* tracks = array_at(effect, "keyframes");
  if (tracks == nullptr) return nullptr;
  for (const json::Value& track : *tracks) {
    const json::Value* keys = array_at(track, "keyframes");
    if (text_or_empty(member(track, "property")) == property && keys != nullptr && !keys->empty()) return keys;
  }
  return nullptr;
}

// Entry i of the list becomes element i of the result, malformed entries included.
// lenient_sequence_zoom uses that index to get back to the JSON, so skipping entries here would
// make it return the wrong effect.
std::vector<Effect> lenient_effects(const json::Value* list) {
  std::vector<Effect> out;
  if (list == nullptr || !list->is_array()) return out;
  out.reserve(list->size());
  for (const json::Value& effect : *list) out.push_back(lenient_effect(effect));
  return out;
}

const json::Value* clip_effect_values(const json::Value& clip) { return array_at(clip, "effects"); }
std::vector<Effect> lenient_clip_effects(const json::Value& clip) { return lenient_effects(clip_effect_values(clip)); }

// An empty optional means that no string is stored, which a caller can tell apart from a stored
// empty one.
std::optional<std::string> lenient_blend_mode(const json::Value& clip) {
  const json::Value* mode = member(clip, "blendMode");
  if (mode == nullptr || !mode->is_string()) return std::nullopt;
  return mode->get_ref<const std::string&>();
}

std::optional<std::string> lenient_clip_asset_id(const json::Value& clip) {
  const json::Value* id = member(clip, "assetId");
  if (id == nullptr || !id->is_string()) return std::nullopt;
  return id->get_ref<const std::string&>();
}

std::string lenient_id(const json::Value& value) { return text_or_empty(member(value, "id")); }

std::uint64_t lenient_duration_us(const json::Value& value) { return whole_or_zero(member(value, "durationUs")); }
std::uint64_t lenient_start_us(const json::Value& value) { return whole_or_zero(member(value, "timelineStartUs")); }

// Unreadable start and duration values become 0, while sourceDurationUs and speed are assigned
// only when readable and otherwise keep what ClipTiming initialises them to.
ClipTiming lenient_clip_timing(const json::Value& clip) {
  ClipTiming out;
  out.timelineStartUs = lenient_start_us(clip);
  out.durationUs = lenient_duration_us(clip);
  out.sourceStartUs = whole_or_zero(member(clip, "sourceStartUs"));
  if (const auto length = lenient::whole_number(member(clip, "sourceDurationUs"))) out.sourceDurationUs = *length;
  if (const auto speed = lenient::finite_number(member(clip, "speed"))) out.speed = *speed;
  return out;
}

Transition lenient_transition(const json::Value& value) {
  Transition out;
  out.kind = text_or_empty(member(value, "kind"));
  out.durationUs = time_or_zero(member(value, "durationUs"));
  if (const json::Value* color = member(value, "color"); color != nullptr && color->is_string())
    out.color = color->get_ref<const std::string&>();
  return out;
}

std::optional<ClipTransition> lenient_clip_transition(const json::Value& clip, ClipEnd end) {
  const json::Value* value = member(clip, end == ClipEnd::In ? "transitionIn" : "transitionOut");
  if (value == nullptr) return std::nullopt;
  // lenient_transition turns an unreadable duration into 0, so this flag records separately
  // whether a whole number was stored.
  const bool whole = lenient::whole_number(member(value, "durationUs")).has_value();
  return ClipTransition{lenient_transition(*value), whole};
}

AudioSettings lenient_audio_settings(const json::Value& clip) {
  const json::Value* audio = member(clip, "audio");
  AudioSettings out;
  out.gainDb = finite_or(member(audio, "gainDb"), 0);
  out.pan = finite_or(member(audio, "pan"), 0);
  out.muted = is_boolean(member(audio, "muted"), true);
  return out;
}

// The frame rate parts stay optional, so an unreadable rate can be told from a stored 0;
// lenient_asset_media folds both into 0.
SequenceSettings lenient_sequence_settings(const json::Value& sequence) {
  SequenceSettings out;
  out.width = whole_or_zero(member(sequence, "width"));
  out.height = whole_or_zero(member(sequence, "height"));
  out.durationUs = whole_or_zero(member(sequence, "durationUs"));
  const json::Value* rate = member(sequence, "frameRate");
  out.rateNumerator = lenient::whole_number(member(rate, "numerator"));
  out.rateDenominator = lenient::whole_number(member(rate, "denominator"));
  if (const json::Value* background = member(sequence, "background"); background != nullptr && background->is_string())
    out.background = background->get_ref<const std::string&>();
  return out;
}

const json::Value* lenient_sequence(const json::Value& document, std::string_view id) {
  return member(member(document, "sequences"), id);
}

const json::Value* lenient_asset_value(const json::Value& document, std::string_view id) {
  return member(member(document, "assets"), id);
}

// Fills in width and height only; the other fields of Asset keep their initial values.
Asset lenient_asset(const json::Value& asset) {
  static constexpr std::uint64_t kMost = std::numeric_limits<std::uint32_t>::max();
  auto size = [&asset](std::string_view key) -> std::optional<std::uint32_t> {
    const auto v = lenient::whole_number(member(asset, key));
    if (!v) return std::nullopt;
    // Capped before narrowing: 5000000000 becomes 4294967295, where a bare cast would wrap it to
    // 705032704.
    return static_cast<std::uint32_t>(std::min(*v, kMost));
  };
  Asset out;
  out.width = size("width");
  out.height = size("height");
  return out;
}

std::optional<PresentationComposition> lenient_presentation_composition(const json::Value& sequence) {
  const json::Value* composition = member(sequence, "presentationComposition");
  if (composition == nullptr || !composition->is_object()) return std::nullopt;
  PresentationComposition out;
  out.layout = text_or_empty(member(composition, "layout"));
  if (const json::Value* ids = array_at(*composition, "clipIds")) {
    std::size_t at = 0;
    for (const json::Value& id : *ids) {
      // at advances only for strings, so other entries leave no gap: "a", 7, "b" fill the first
      // two slots if there is room. Ids beyond the size of out.clipIds are ignored, which keeps
      // the write in bounds.
      if (at < out.clipIds.size() && id.is_string()) out.clipIds[at++] = id.get_ref<const std::string&>();
    }
  }
  // Stays empty when no object is stored, so absent parameters differ from an empty set.
  if (const json::Value* p = member(composition, "backgroundParameters"); p != nullptr && p->is_object()) {
    ParameterMap parameters;
    for (auto it = p->begin(); it != p->end(); ++it) parameters.emplace(it.key(), it.value());
    out.backgroundParameters = std::move(parameters);
  }
  return out;
}

std::optional<std::string> lenient_asset_kind(const json::Value& asset) {
  const json::Value* kind = member(asset, "kind");
  if (kind == nullptr || !kind->is_string()) return std::nullopt;
  return kind->get_ref<const std::string&>();
}

// The flags are false unless true is stored. An unreadable frame rate gives 0 for its parts, so
// test the denominator before dividing.
AssetMedia lenient_asset_media(const json::Value& asset) {
  auto text_at = [](const json::Value* v) -> std::optional<std::string> {
    if (v == nullptr || !v->is_string()) return std::nullopt;
    return v->get_ref<const std::string&>();
  };
  AssetMedia out;
  out.offline = is_boolean(member(asset, "offline"), true);
  out.path = text_at(member(member(asset, "location"), "path"));
  out.codec = text_at(member(asset, "codec"));
  out.hasAlpha = is_boolean(member(asset, "hasAlpha"), true);
  const json::Value* rate = member(asset, "frameRate");
  out.rateNumerator = whole_or_zero(member(rate, "numerator"));
  out.rateDenominator = whole_or_zero(member(rate, "denominator"));
  out.variableFrameRate = is_boolean(member(asset, "variableFrameRate"), true);
  return out;
}

// Tests presence only, not type, so it can be true where lenient_presentation_composition returns
// nothing because the member is not an object.
bool has_presentation_composition(const json::Value& sequence) {
  return member(sequence, "presentationComposition") != nullptr;
}

namespace {

// The limits and fallback handling are left to number_value, driven by the same spec table that
// the transform effect uses.
double placement_number(const json::Value* group, std::string_view key, const ParameterSpec& spec) {
  return number_value(member(group, key), spec);
}

}  // namespace

Transform lenient_transform(const json::Value& clip) {
  const json::Value* t = member(clip, "transform");
  Transform out;
  out.positionX = placement_number(t, "positionX", effect_parameter("transform", "positionX"));
  out.positionY = placement_number(t, "positionY", effect_parameter("transform", "positionY"));
  out.scaleX = placement_number(t, "scaleX", effect_parameter("transform", "scaleX"));
  out.scaleY = placement_number(t, "scaleY", effect_parameter("transform", "scaleY"));
  out.rotation = placement_number(t, "rotation", effect_parameter("transform", "rotation"));
  return out;
}

// The clip stores its sides under short names such as "top", while the specs are listed under the
// transform effect's names such as "cropTop"; each pair has to stay matched.
Crop lenient_crop(const json::Value& clip) {
  const json::Value* c = member(clip, "crop");
  Crop out;
  out.top = placement_number(c, "top", effect_parameter("transform", "cropTop"));
  out.right = placement_number(c, "right", effect_parameter("transform", "cropRight"));
  out.bottom = placement_number(c, "bottom", effect_parameter("transform", "cropBottom"));
  out.left = placement_number(c, "left", effect_parameter("transform", "cropLeft"));
  return out;
}

double lenient_opacity(const json::Value& clip) {
  return number_value(member(clip, "opacity"), effect_parameter("transform", "opacity"));
}

// Fills in the settings only. Clips are not parsed here; ListedTrack carries them as a raw array
// beside the settings.
Track lenient_track_settings(const json::Value& value) {
  Track out;
  out.id = text_or_empty(member(value, "id"));
  out.kind = text_or_empty(member(value, "kind"));
  out.visible = !is_boolean(member(value, "visible"), false);
  out.muted = is_boolean(member(value, "muted"), true);
  out.solo = is_boolean(member(value, "solo"), true);
  return out;
}

// Gives nothing when the id is not a string or names no track. A track without a clips array is
// still listed, with clips null, so check that pointer before iterating.
std::optional<ListedTrack> lenient_listed_track(const json::Value& document, const json::Value& id) {
  if (!id.is_string()) return std::nullopt;
  const json::Value* track = member(member(document, "tracks"), id.get_ref<const std::string&>());
  if (track == nullptr) return std::nullopt;
  return ListedTrack{track, lenient_track_settings(*track), array_at(*track, "clips")};
}

const json::Value* lenient_track_ids(const json::Value& sequence) { return member(sequence, "trackIds"); }

// Follows the order of track_ids and skips ids that resolve to nothing, so positions in the result
// may not line up with the input. An id listed twice appears twice.
std::vector<ListedTrack> lenient_listed_tracks(const json::Value& document, const json::Value* track_ids) {
  std::vector<ListedTrack> out;
  if (track_ids == nullptr || !track_ids->is_array()) return out;
  for (const json::Value& id : *track_ids) {
    if (std::optional<ListedTrack> track = lenient_listed_track(document, id)) out.push_back(std::move(*track));
  }
  return out;
}

// Covers the whole tracks object, whether or not a sequence lists the track. The string is the
// object key, which may differ from the id stored inside the track.
std::vector<std::pair<std::string, ListedTrack>> lenient_tracks_by_key(const json::Value& document) {
  std::vector<std::pair<std::string, ListedTrack>> out;
  const json::Value* tracks = member(document, "tracks");
  if (tracks == nullptr || !tracks->is_object()) return out;
  for (auto it = tracks->begin(); it != tracks->end(); ++it) {
    const json::Value& track = it.value();
    out.emplace_back(it.key(), ListedTrack{&track, lenient_track_settings(track), array_at(track, "clips")});
  }
  return out;
}

// The pointers refer to elements of the argument, so that vector must outlive the result and must
// not be resized meanwhile.
std::vector<const Track*> settings_of(const std::vector<ListedTrack>& tracks) {
  std::vector<const Track*> out;
  out.reserve(tracks.size());
  for (const ListedTrack& t : tracks) out.push_back(&t.settings);
  return out;
}

bool in_side_by_side_composition(const json::Value& sequence, const json::Value& clip) {
  const json::Value* composition = member(sequence, "presentationComposition");
  // Getting past this check means that composition was found, which the dereference below depends
  // on.
  if (text_or_empty(member(composition, "layout")) != "side-by-side") return false;
  const json::Value* id = member(clip, "id");
  const json::Value* ids = array_at(*composition, "clipIds");
  if (id == nullptr || !id->is_string() || ids == nullptr) return false;
  // Compares against the complete stored list, not only the ids that fit into
  // PresentationComposition::clipIds.
  return std::find(ids->begin(), ids->end(), *id) != ids->end();
}

// Finds the first zoom by track order, then clip order, among video tracks that take part. Clips
// in the side-by-side composition are passed over, and an empty SequenceZoom means none was found.
SequenceZoom lenient_sequence_zoom(const json::Value& document, const json::Value& sequence,
                                   const json::Value* track_ids) {
  const std::vector<ListedTrack> tracks = lenient_listed_tracks(document, track_ids);
  // Taken over all listed tracks, before the video filter, so a solo track of another kind counts
  // as well.
  const bool solo = has_solo_track(settings_of(tracks));
  for (const ListedTrack& track : tracks) {
    if (track.settings.kind != "video" || !track_takes_part(track.settings, solo) || track.clips == nullptr) continue;
    for (const json::Value& clip : *track.clips) {
      if (in_side_by_side_composition(sequence, clip)) continue;
      const json::Value* values = clip_effect_values(clip);
      const std::vector<Effect> effects = lenient_effects(values);
      // zoom points into the local effects vector, which is gone after the return, so its offset
      // is used to pick the matching JSON entry instead: the third effect has offset 2 and gives
      // (*values)[2]. values is null only when effects is empty.
      if (const Effect* zoom = clip_zoom_effect(effects))
        return SequenceZoom{&clip, &(*values)[static_cast<std::size_t>(zoom - effects.data())]};
    }
  }
  return {};
}

// A clip counts as enabled unless false is stored, the same rule as for effects.
bool lenient_clip_enabled(const json::Value& clip) { return !is_boolean(member(clip, "enabled"), false); }

}  // namespace vexlo::nle
