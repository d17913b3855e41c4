#include "vexlo/nle/export/plan/dissolve_overlap.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vexlo/nle/document/lenient_records.h"
#include "vexlo/nle/document/lenient_route_records.h"
#include "vexlo/nle/document/working_copy.h"

namespace vexlo::nle::export_plan {

namespace {

// A length the cut is found by: a positive whole number of microseconds
// within the signed range, so the outgoing clip's length and the fade's
// added together never wrap.
bool usable_length(std::uint64_t us) { return us > 0 && us <= static_cast<std::uint64_t>(INT64_MAX); }

bool transition_is(const json::Value& clip, ClipEnd end, std::string_view kind) {
  const std::optional<ClipTransition> t = lenient_clip_transition(clip, end);
  return t && t->transition.kind == kind;
}

// The length of the clip's incoming cross-dissolve, cut to the clip: none
// without one, or with a length that is not a positive whole number.
std::optional<std::uint64_t> dissolve_in(const json::Value& clip) {
  const std::optional<ClipTransition> in = lenient_clip_transition(clip, ClipEnd::In);
  if (!in || in->transition.kind != "cross-dissolve" || !in->lengthGiven) return std::nullopt;
  const auto d = static_cast<std::uint64_t>(in->transition.durationUs);
  const std::uint64_t length = lenient_duration_us(clip);
  if (d == 0 || !usable_length(length)) return std::nullopt;
  return std::min(d, length);
}

// The clip of the list, other than `incoming`, that ends where it starts;
// a start left out is the timeline's, where the graph draws such a clip.
std::optional<std::size_t> outgoing_of(const json::Value& clips, std::size_t incoming) {
  const std::uint64_t start = lenient_start_us(clips[incoming]);
  for (std::size_t i = 0; i < clips.size(); ++i) {
    if (i == incoming || !clips[i].is_object()) continue;
    const std::uint64_t s = lenient_start_us(clips[i]);
    const std::uint64_t d = lenient_duration_us(clips[i]);
    if (usable_length(d) && s < start && start - s == d) return i;
  }
  return std::nullopt;
}

// The outgoing clip played on for `extra` more: its source range grows by
// the same stretch of its media (footage that ends first leaves its last
// frame standing, as the graph draws a clip past its media), and its own
// fade out, which the incoming clip's fade now does, is dropped. A fade
// through a colour stays.
void lengthen(json::Value& clip, std::uint64_t extra) {
  const ClipTiming timing = lenient_clip_timing(clip);
  write_duration_us(clip, timing.durationUs + extra);
  if (timing.sourceDurationUs && *timing.sourceDurationUs > 0) {
    const double rate = timing.speed && *timing.speed > 0 ? *timing.speed : 1.0;
    write_source_duration_us(
        clip, *timing.sourceDurationUs + static_cast<std::uint64_t>(std::llround(static_cast<double>(extra) * rate)));
  }
  if (transition_is(clip, ClipEnd::Out, "cross-dissolve")) clear_transition(clip, ClipEnd::Out);
}

// The incoming clip's fade is laid over the clip before it: its card casts
// no shadow of its own there (the one beneath casts it).
void mark_over_previous(json::Value& clip) {
  if (!clip.is_object() || !clip.contains("transitionIn") || !clip["transitionIn"].is_object()) return;
  clip["transitionIn"][kOverPreviousKey] = true;
}

void overlap_track(json::Value& clips) {
  struct Pair {
    std::size_t outgoing, incoming;
    std::uint64_t length;
  };
  std::vector<Pair> pairs;
  for (std::size_t i = 0; i < clips.size(); ++i) {
    if (!clips[i].is_object()) continue;
    const std::optional<std::uint64_t> d = dissolve_in(clips[i]);
    if (!d) continue;
    const std::optional<std::size_t> out = outgoing_of(clips, i);
    // An outgoing clip that fades to a colour keeps its own ending.
    if (!out || transition_is(clips[*out], ClipEnd::Out, "fade-color")) continue;
    pairs.push_back({*out, i, *d});
  }
  if (pairs.empty()) return;
  for (const Pair& p : pairs) {
    lengthen(clips[p.outgoing], p.length);
    mark_over_previous(clips[p.incoming]);
  }
  // Clips are drawn in list order: an outgoing clip listed after the
  // incoming one moves to just before it, the rest keep their order.
  for (const Pair& p : pairs) {
    const std::optional<std::string> out_key = lenient_written_id(clips[p.outgoing]);
    const std::optional<std::string> in_key = lenient_written_id(clips[p.incoming]);
    if (!out_key || !in_key) continue;
    std::size_t out = 0, in = 0;
    for (std::size_t i = 0; i < clips.size(); ++i) {
      const std::optional<std::string> id = lenient_written_id(clips[i]);
      if (id == out_key) out = i;
      if (id == in_key) in = i;
    }
    if (out <= in) continue;
    json::Value moved = std::move(clips[out]);
    clips.erase(clips.begin() + static_cast<std::ptrdiff_t>(out));
    clips.insert(clips.begin() + static_cast<std::ptrdiff_t>(in), std::move(moved));
  }
}

}  // namespace

json::Value with_overlapped_dissolves(const json::Value& document) {
  json::Value copy = document;
  for (const EditableTrack& track : editable_tracks(copy).value_or(std::vector<EditableTrack>{}))
    if (track.settings.kind != "audio") overlap_track(*track.clips);
  return copy;
}

}  // namespace vexlo::nle::export_plan
