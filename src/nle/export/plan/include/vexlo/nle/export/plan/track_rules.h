#pragma once
// Which tracks of a sequence take part in an export, and the zoom effect
// that webcam clips react to.

#include <string>
#include <vector>

#include "vexlo/core/json.h"
#include "vexlo/core/result.h"
#include "vexlo/nle/export/plan/background_effect.h"

namespace vexlo::nle::export_plan {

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

// Walks over the tracks `track_ids` names, in that order. A track is visible
// unless its `visible` is the boolean false; with `sequence_has_solo` only
// tracks whose `solo` is the boolean true take part.
//
// The frame effect of the first clip (of any kind of track) that has one.
std::optional<BackgroundEffect> filter_visible_tracks(const json::Value* track_ids, const json::Value& document,
                                                      bool sequence_has_solo);
// `start` plus the clips of visible video and overlay tracks whose frame
// draws a watercolor or liquid-glass border.
std::uint64_t filter_visible_video_tracks(const json::Value* track_ids, const json::Value& document,
                                          bool sequence_has_solo, std::uint64_t start);
// One enabled clip of a visible "video" track per call, in order; the solo
// rule does not apply. The walk keeps its place between calls.
struct VideoClipWalk {
  const json::Value* track_ids = nullptr;
  const json::Value* document = nullptr;
  std::size_t track = 0;
  std::size_t clip = 0;
};
const json::Value* find_visible_video_track(VideoClipWalk& walk);

}  // namespace vexlo::nle::export_plan
