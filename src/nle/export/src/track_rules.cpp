/*
 * Answers questions about the tracks of a sequence by following its "trackIds" into the document's
 * "tracks". first_reaction_zoom builds on the other two functions: one tells whether solo is in
 * force, the other gives the tracks to search. The results point into the document, so they hold
 * only while it lives unchanged.
 */
#include "vexlo/nle/export/track_rules.h"

#include <algorithm>

#include "json_access.h"
#include "vexlo/nle/export/effect_lookups.h"
#include "vexlo/nle/services/zoom_expression.h"

namespace vexlo::nle {
namespace {

using namespace plan_detail;

// The string test comes first because get_ref needs a value that really is a string.
const json::Value* track_of(const json::Value& document, const json::Value& id) {
  return id.is_string() ? member(member(document, "tracks"), id.get_ref<const std::string&>()) : nullptr;
}

}  // namespace

bool any_track_solo(const json::Value& document, const json::Value* track_ids) {
  if (track_ids == nullptr || !track_ids->is_array()) return false;
  return std::any_of(track_ids->begin(), track_ids->end(),
                     [&](const json::Value& id) { return is_true(member(track_of(document, id), "solo")); });
}

// Keeps the order of "trackIds" and drops ids without a track; an id listed twice yields its track
// twice.
std::vector<const json::Value*> sequence_tracks(const json::Value& document, const json::Value& sequence) {
  std::vector<const json::Value*> out;
  const json::Value* ids = array_member(sequence, "trackIds");
  if (ids == nullptr) return out;
  for (const json::Value& id : *ids) {
    if (const json::Value* track = track_of(document, id)) out.push_back(track);
  }
  return out;
}

ReactionZoom first_reaction_zoom(const json::Value& document, const json::Value& sequence) {
  // Solo is judged over all listed tracks, whatever their kind or visibility. A solo audio track
  // therefore rules out every video track that is not solo itself.
  const bool solo = any_track_solo(document, member(sequence, "trackIds"));
  for (const json::Value* track : sequence_tracks(document, sequence)) {
    if (!text_is(member(track, "kind"), "video") || is_false(member(track, "visible"))) continue;
    if (solo && !is_true(member(track, "solo"))) continue;
    const json::Value* clips = array_member(*track, "clips");
    if (clips == nullptr) continue;
    // The first match goes by track order, then by position in the clips array, not by time on the
    // timeline.
    for (const json::Value& clip : *clips) {
      if (clip_in_side_by_side_composition(sequence, clip)) continue;
      if (const json::Value* zoom = first_enabled_zoom_effect(member(clip, "effects"))) return {zoom, &clip};
    }
  }
  return {};
}

}  // namespace vexlo::nle
