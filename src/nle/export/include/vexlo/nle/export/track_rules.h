#pragma once
// Which tracks of a sequence take part in an export, and the zoom effect
// that webcam clips react to.

#include <string>
#include <vector>

#include "vexlo/core/json.h"
#include "vexlo/core/result.h"

namespace vexlo::nle {

// True when some text id of `track_ids` names a track whose `solo` is the
// boolean true.
bool any_track_solo(const json::Value& document, const json::Value* track_ids);
// The tracks a sequence lists, in `trackIds` order (non-texts and ids without
// a track left out).
std::vector<const json::Value*> sequence_tracks(const json::Value& document, const json::Value& sequence);

// The first enabled zoom effect of the sequence's visible video tracks
// (solo rule honoured), clips of a side-by-side composition left out.
struct ReactionZoom {
  const json::Value* effect = nullptr;
  const json::Value* clip = nullptr;
};
ReactionZoom first_reaction_zoom(const json::Value& document, const json::Value& sequence);

}  // namespace vexlo::nle
