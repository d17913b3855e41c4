#include "vexlo/nle/export/plan/dissolve_overlap.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json_access.h"

namespace vexlo::nle::export_plan {

using namespace plan_detail;

namespace {

std::optional<std::int64_t> whole_us(const json::Value* v) {
  if (v == nullptr || !v->is_number_integer()) return std::nullopt;
  return v->get<std::int64_t>();
}

// The length of the clip's incoming cross-dissolve, cut to the clip: none
// without one, or with a length that is not a positive whole number.
std::optional<std::int64_t> dissolve_in(const json::Value& clip) {
  const json::Value* in = member(clip, "transitionIn");
  if (!text_is(member(in, "kind"), "cross-dissolve")) return std::nullopt;
  const std::optional<std::int64_t> d = whole_us(member(in, "durationUs"));
  const std::optional<std::int64_t> length = whole_us(member(clip, "durationUs"));
  if (!d || !length || *d <= 0 || *length <= 0) return std::nullopt;
  return std::min(*d, *length);
}

// The clip of the list, other than `incoming`, that ends where it starts.
std::optional<std::size_t> outgoing_of(const json::Value& clips, std::size_t incoming) {
  const std::optional<std::int64_t> start = whole_us(member(clips[incoming], "timelineStartUs"));
  if (!start) return std::nullopt;
  for (std::size_t i = 0; i < clips.size(); ++i) {
    if (i == incoming || !clips[i].is_object()) continue;
    const std::optional<std::int64_t> s = whole_us(member(clips[i], "timelineStartUs"));
    const std::optional<std::int64_t> d = whole_us(member(clips[i], "durationUs"));
    if (s && d && *d > 0 && *s < *start && *start - *s == *d) return i;
  }
  return std::nullopt;
}

// The outgoing clip played on for `extra` more: its source range grows by
// the same stretch of its media (footage that ends first leaves its last
// frame standing, as the graph draws a clip past its media), and its own
// fade out, which the incoming clip's fade now does, is dropped. A fade
// through a colour stays.
void lengthen(json::Value& clip, std::int64_t extra) {
  clip["durationUs"] = clip["durationUs"].get<std::int64_t>() + extra;
  const std::optional<double> speed = finite_number(member(clip, "speed"));
  const std::optional<std::int64_t> source = whole_us(member(clip, "sourceDurationUs"));
  if (source && *source > 0) {
    const double rate = speed && *speed > 0 ? *speed : 1.0;
    clip["sourceDurationUs"] = *source + static_cast<std::int64_t>(std::llround(static_cast<double>(extra) * rate));
  }
  if (text_is(member(member(clip, "transitionOut"), "kind"), "cross-dissolve")) clip["transitionOut"] = nullptr;
}

void overlap_track(json::Value& clips) {
  struct Pair {
    std::size_t outgoing, incoming;
    std::int64_t length;
  };
  std::vector<Pair> pairs;
  for (std::size_t i = 0; i < clips.size(); ++i) {
    if (!clips[i].is_object()) continue;
    const std::optional<std::int64_t> d = dissolve_in(clips[i]);
    if (!d) continue;
    const std::optional<std::size_t> out = outgoing_of(clips, i);
    // An outgoing clip that fades to a colour keeps its own ending.
    if (!out || text_is(member(member(clips[*out], "transitionOut"), "kind"), "fade-color")) continue;
    pairs.push_back({*out, i, *d});
  }
  if (pairs.empty()) return;
  for (const Pair& p : pairs) lengthen(clips[p.outgoing], p.length);
  // Clips are drawn in list order: an outgoing clip listed after the
  // incoming one moves to just before it, the rest keep their order.
  for (const Pair& p : pairs) {
    const std::string* out_id = text_member(clips[p.outgoing], "id");
    const std::string* in_id = text_member(clips[p.incoming], "id");
    if (out_id == nullptr || in_id == nullptr) continue;
    const std::string out_key = *out_id, in_key = *in_id;
    std::size_t out = 0, in = 0;
    for (std::size_t i = 0; i < clips.size(); ++i) {
      if (!clips[i].is_object()) continue;
      if (text_is(member(clips[i], "id"), out_key)) out = i;
      if (text_is(member(clips[i], "id"), in_key)) in = i;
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
  json::Value* tracks = copy.is_object() && copy.contains("tracks") ? &copy["tracks"] : nullptr;
  if (tracks == nullptr || !tracks->is_object()) return copy;
  for (auto& [id, track] : tracks->items()) {
    if (!track.is_object() || text_is(member(track, "kind"), "audio")) continue;
    if (!track.contains("clips") || !track["clips"].is_array()) continue;
    overlap_track(track["clips"]);
  }
  return copy;
}

}  // namespace vexlo::nle::export_plan
