#pragma once
// The export's own copy of a document, edited in place before it is planned
// (never the person's document): the clips a route leaves out, a recording
// cut where its area moved, a sound mix cut to its window. Found the way the
// lenient records find them, so an edit reaches exactly what the readers
// read afterwards.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vexlo/core/json.h"
#include "vexlo/nle/document/lenient_records.h"
#include "vexlo/nle/document/records.h"

namespace vexlo::nle {

// A track of the copy whose `clips` is an array: its key, its settings
// (`lenient_track_settings`) and its clips to edit.
struct EditableTrack {
  std::string key;
  Track settings;
  json::Value* clips = nullptr;
};
// Every such track of an object `tracks`, in key order; none when the
// document's `tracks` is not an object.
std::optional<std::vector<EditableTrack>> editable_tracks(json::Value& document);
// The `clips` array of the track of this key, else none.
json::Value* editable_track_clips(json::Value& document, std::string_view track_id);
// The sequence of this id when `sequences` is an object holding it.
json::Value* editable_sequence(json::Value& document, std::string_view sequence_id);

// The page's caption pictures (`_captionRasters`) emptied when the copy has
// them, or left out, for a route that draws captions of its own.
void empty_caption_rasters(json::Value& document);
void erase_caption_rasters(json::Value& document);

// The mark a copy drawn as the nearest document the compositor can draw
// carries (`_previewNearest`, of any value; the page never writes it), so
// that its plan spares it the checks only an exact export needs.
void write_nearest_preview_mark(json::Value& document);
bool has_nearest_preview_mark(const json::Value& document);

// A clip's four times, all written at once.
struct ClipTimes {
  std::uint64_t timelineStartUs = 0;
  std::uint64_t durationUs = 0;
  std::uint64_t sourceStartUs = 0;
  std::uint64_t sourceDurationUs = 0;
};
void write_clip_times(json::Value& clip, const ClipTimes& times);
void write_start_us(json::Value& clip, std::uint64_t start_us);
// A clip's or a sequence's `durationUs`.
void write_duration_us(json::Value& value, std::uint64_t duration_us);
void write_source_duration_us(json::Value& clip, std::uint64_t duration_us);
void write_speed(json::Value& clip, double speed);
// The transition at one end left out of the clip, or written as null (what
// a reader takes for none alike).
void erase_transition(json::Value& clip, ClipEnd end);
void clear_transition(json::Value& clip, ClipEnd end);

}  // namespace vexlo::nle
