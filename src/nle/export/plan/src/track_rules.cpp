#include "vexlo/nle/export/plan/track_rules.h"

#include <algorithm>

#include "json_access.h"
#include "vexlo/nle/export/plan/effect_lookups.h"
#include "vexlo/nle/export/plan/zoom_expression.h"

namespace vexlo::nle::export_plan {
namespace {

using namespace plan_detail;

const json::Value* track_of(const json::Value& document, const json::Value& id) {
  return id.is_string() ? member(member(document, "tracks"), id.get_ref<const std::string&>()) : nullptr;
}

}  // namespace

bool any_track_solo(const json::Value& document, const json::Value* track_ids) {
  if (track_ids == nullptr || !track_ids->is_array()) return false;
  return std::any_of(track_ids->begin(), track_ids->end(),
                     [&](const json::Value& id) { return is_true(member(track_of(document, id), "solo")); });
}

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
  const bool solo = any_track_solo(document, member(sequence, "trackIds"));
  for (const json::Value* track : sequence_tracks(document, sequence)) {
    if (!text_is(member(track, "kind"), "video") || is_false(member(track, "visible"))) continue;
    if (solo && !is_true(member(track, "solo"))) continue;
    const json::Value* clips = array_member(*track, "clips");
    if (clips == nullptr) continue;
    for (const json::Value& clip : *clips) {
      if (clip_in_side_by_side_composition(sequence, clip)) continue;
      if (const json::Value* zoom = first_enabled_zoom_effect(member(clip, "effects"))) return {zoom, &clip};
    }
  }
  return {};
}

namespace {

bool takes_part(const json::Value* track, bool solo) {
  return track != nullptr && !is_false(member(track, "visible")) && (!solo || is_true(member(track, "solo")));
}

}  // namespace

std::optional<BackgroundEffect> filter_visible_tracks(const json::Value* ids, const json::Value& document, bool solo) {
  if (ids == nullptr || !ids->is_array()) return std::nullopt;
  for (const json::Value& id : *ids) {
    const json::Value* track = track_of(document, id);
    if (!takes_part(track, solo)) continue;
    const json::Value* clips = array_member(*track, "clips");
    if (clips == nullptr) continue;
    for (const json::Value& clip : *clips)
      if (auto background = read_background_effect(clip)) return background;
  }
  return std::nullopt;
}

std::uint64_t filter_visible_video_tracks(const json::Value* ids, const json::Value& document, bool solo,
                                          std::uint64_t count) {
  if (ids == nullptr || !ids->is_array()) return count;
  for (const json::Value& id : *ids) {
    const json::Value* track = track_of(document, id);
    if (!takes_part(track, solo) || !(text_is(member(track, "kind"), "video") || text_is(member(track, "kind"), "overlay")))
      continue;
    const json::Value* clips = array_member(*track, "clips");
    if (clips == nullptr) continue;
    for (const json::Value& clip : *clips) {
      const auto background = read_background_effect(clip);
      count += background && background->borderEnabled && background->borderWidth > 0 &&
               is_soft_border_style(background->borderStyle);
    }
  }
  return count;
}

const json::Value* find_visible_video_track(VideoClipWalk& walk) {
  if (walk.track_ids == nullptr || !walk.track_ids->is_array() || walk.document == nullptr) return nullptr;
  for (; walk.track < walk.track_ids->size(); ++walk.track, walk.clip = 0) {
    const json::Value* track = track_of(*walk.document, (*walk.track_ids)[walk.track]);
    if (track == nullptr || !text_is(member(track, "kind"), "video") || is_false(member(track, "visible"))) continue;
    const json::Value* clips = array_member(*track, "clips");
    if (clips == nullptr) continue;
    while (walk.clip < clips->size()) {
      const json::Value& clip = (*clips)[walk.clip++];
      if (!is_false(member(clip, "enabled"))) return &clip;
    }
  }
  return nullptr;
}

}  // namespace vexlo::nle::export_plan
