/*
 * Answers questions about the tracks a sequence lists: whether one is soloed, which background
 * effect comes first, how many soft borders there are, and which video clip comes next. Tracks are
 * visited in listed order. The functions keep no state of their own; find_visible_video_track
 * stores its position in the caller's walk.
 */
#include "vexlo/nle/export/plan/track_rules.h"

#include "effect_views.h"

namespace vexlo::nle::export_plan {

bool any_track_solo(const json::Value& document, const json::Value* track_ids) {
  return has_solo_track(settings_of(lenient_listed_tracks(document, track_ids)));
}

std::vector<const json::Value*> sequence_tracks(const json::Value& document, const json::Value& sequence) {
  std::vector<const json::Value*> out;
  for (const ListedTrack& track : lenient_listed_tracks(document, lenient_track_ids(sequence)))
    out.push_back(track.value);
  return out;
}

ReactionZoom first_reaction_zoom(const json::Value& document, const json::Value& sequence) {
  const SequenceZoom zoom = lenient_sequence_zoom(document, sequence, lenient_track_ids(sequence));
  return {zoom.effect, zoom.clip};
}

// The first background found in track order, then clip order, wins. Solo is taken from the caller,
// not worked out from these ids.
std::optional<BackgroundEffect> filter_visible_tracks(const json::Value* ids, const json::Value& document, bool solo) {
  for (const ListedTrack& track : lenient_listed_tracks(document, ids)) {
    if (!track_takes_part(track.settings, solo) || track.clips == nullptr) continue;
    for (const json::Value& clip : *track.clips)
      if (auto background = read_background_effect(clip)) return background;
  }
  return std::nullopt;
}

// Adds to the count passed in, so a total can run across several track lists: 2 with three
// matching clips returns 5.
std::uint64_t filter_visible_video_tracks(const json::Value* ids, const json::Value& document, bool solo,
                                          std::uint64_t count) {
  for (const ListedTrack& track : lenient_listed_tracks(document, ids)) {
    const std::string& kind = track.settings.kind;
    if (!track_takes_part(track.settings, solo) || !(kind == "video" || kind == "overlay") || track.clips == nullptr)
      continue;
    for (const json::Value& clip : *track.clips) {
      const auto background = read_background_effect(clip);
      count += background && background->borderEnabled && background->borderWidth > 0 &&
               is_soft_border_style(background->borderStyle);
    }
  }
  return count;
}

const json::Value* find_visible_video_track(VideoClipWalk& walk) {
  if (walk.track_ids == nullptr || !walk.track_ids->is_array() || walk.document == nullptr) return nullptr;
  // Moving to the next track resets the clip index; otherwise that track's first clips would be
  // skipped.
  for (; walk.track < walk.track_ids->size(); ++walk.track, walk.clip = 0) {
    const std::optional<ListedTrack> track = lenient_listed_track(*walk.document, (*walk.track_ids)[walk.track]);
    if (!track || track->settings.kind != "video" || !track->settings.visible || track->clips == nullptr) continue;
    while (walk.clip < track->clips->size()) {
      // The index advances before the enabled test, so the next call resumes after the returned
      // clip: returning clip 0 leaves walk.clip at 1.
      const json::Value& clip = (*track->clips)[walk.clip++];
      if (lenient_clip_enabled(clip)) return &clip;
    }
  }
  return nullptr;
}

}  // namespace vexlo::nle::export_plan
