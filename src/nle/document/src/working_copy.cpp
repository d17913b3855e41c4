/*
 * Finds parts of a document's JSON and changes them in place. The lookups return pointers into the
 * caller's document, or null when the path is missing or of the wrong kind, and the write
 * functions then work on the values those pointers reach. Such a pointer lasts only as long as the
 * value it aims at, so removing or replacing a parent makes it unusable.
 */
#include "vexlo/nle/document/working_copy.h"

namespace vexlo::nle {
namespace {

// A member of an object to edit in place; none on anything else, and
// nothing is inserted.
json::Value* member_to_edit(json::Value& value, std::string_view key) {
  if (!value.is_object()) return nullptr;
  auto it = value.find(key);
  return it == value.end() ? nullptr : &*it;
}

json::Value* clip_array_of(json::Value& track) {
  json::Value* clips = member_to_edit(track, "clips");
  return clips != nullptr && clips->is_array() ? clips : nullptr;
}

const char* transition_key(ClipEnd end) { return end == ClipEnd::In ? "transitionIn" : "transitionOut"; }

}  // namespace

// No `tracks` object gives nullopt, while a `tracks` object in which no track has a clip array
// gives an empty list. A track without a clip array is left out, so the result can be shorter than
// `tracks`.
std::optional<std::vector<EditableTrack>> editable_tracks(json::Value& document) {
  json::Value* tracks = member_to_edit(document, "tracks");
  if (tracks == nullptr || !tracks->is_object()) return std::nullopt;
  std::vector<EditableTrack> out;
  for (auto& [key, track] : tracks->items()) {
    json::Value* clips = clip_array_of(track);
    if (clips == nullptr) continue;
    out.push_back({key, lenient_track_settings(track), clips});
  }
  return out;
}

json::Value* editable_track_clips(json::Value& document, std::string_view track_id) {
  json::Value* tracks = member_to_edit(document, "tracks");
  json::Value* track = tracks != nullptr ? member_to_edit(*tracks, track_id) : nullptr;
  return track != nullptr ? clip_array_of(*track) : nullptr;
}

json::Value* editable_sequence(json::Value& document, std::string_view sequence_id) {
  json::Value* sequences = member_to_edit(document, "sequences");
  return sequences != nullptr ? member_to_edit(*sequences, sequence_id) : nullptr;
}

// Empties the list only where the key exists, whatever kind its value has; erase_caption_rasters
// takes the key away as well.
void empty_caption_rasters(json::Value& document) {
  if (json::Value* rasters = member_to_edit(document, "_captionRasters")) *rasters = json::Value::array();
}
void erase_caption_rasters(json::Value& document) {
  if (document.is_object()) document.erase("_captionRasters");
}

void write_nearest_preview_mark(json::Value& document) {
  if (document.is_object()) document["_previewNearest"] = true;
}
// The key's presence is the mark; its value is not looked at.
bool has_nearest_preview_mark(const json::Value& document) {
  return document.is_object() && document.contains("_previewNearest");
}

// The clip must already be an object: unlike the erase functions, the writers from here on do not
// check. Missing keys are added and other members stay as they are.
void write_clip_times(json::Value& clip, const ClipTimes& times) {
  clip["timelineStartUs"] = times.timelineStartUs;
  clip["durationUs"] = times.durationUs;
  clip["sourceStartUs"] = times.sourceStartUs;
  clip["sourceDurationUs"] = times.sourceDurationUs;
}

void write_start_us(json::Value& clip, std::uint64_t start_us) { clip["timelineStartUs"] = start_us; }
void write_duration_us(json::Value& value, std::uint64_t duration_us) { value["durationUs"] = duration_us; }
void write_source_duration_us(json::Value& clip, std::uint64_t duration_us) { clip["sourceDurationUs"] = duration_us; }

void write_speed(json::Value& clip, double speed) { clip["speed"] = speed; }

void erase_transition(json::Value& clip, ClipEnd end) {
  if (clip.is_object()) clip.erase(transition_key(end));
}
// Leaves the key in place with an explicit null, where erase_transition removes it, so the two
// results differ when documents are compared or saved.
void clear_transition(json::Value& clip, ClipEnd end) { clip[transition_key(end)] = nullptr; }

}  // namespace vexlo::nle
