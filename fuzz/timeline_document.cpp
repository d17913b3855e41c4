// The timeline document reader and its evaluation: a document the reader
// accepts is evaluated (frame, scene, effect parameters, FFmpeg expressions)
// at the instants where behaviour changes, and every evaluated frame writes
// to JSON that reads back. Nothing may crash, hang or overflow on the way.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <set>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "vexlo/core/json.h"
#include "vexlo/nle/document/document.h"

using vexlo::fuzz::check;

namespace {

using namespace vexlo;
using namespace vexlo::nle;

// Clip edges, the sequence's ends and the extremes of the time type.
std::set<std::int64_t> instants(const Document& doc, const Sequence& sequence) {
  std::set<std::int64_t> times{0, -1, std::numeric_limits<std::int64_t>::min(),
                               std::numeric_limits<std::int64_t>::max()};
  const auto add = [&times](std::int64_t t) { times.insert(t); };
  add(static_cast<std::int64_t>(sequence.durationUs / 2));
  add(static_cast<std::int64_t>(sequence.durationUs));
  for (const std::string& track_id : sequence.trackIds) {
    auto track = doc.tracks.find(track_id);
    if (track == doc.tracks.end()) continue;
    for (const Clip& clip : track->second.clips) {
      if (times.size() > 24) return times;
      add(clip.timelineStartUs);
      // Overflow is the reader's business to refuse; the probe stays in range.
      if (clip.durationUs > 0 && clip.timelineStartUs <= std::numeric_limits<std::int64_t>::max() - clip.durationUs)
        add(clip.timelineStartUs + clip.durationUs / 2);
    }
  }
  return times;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto value = json::parse_value(text);
  if (!value.ok()) return 0;
  auto doc = read_document(*value);
  if (!doc.ok()) return 0;

  std::size_t evaluations = 0;
  for (const auto& [sequence_id, sequence] : doc->sequences) {
    for (std::int64_t t : instants(*doc, sequence)) {
      if (++evaluations > 64) break;
      auto frame = evaluate_frame_value(*value, sequence_id, t, "preview");
      if (frame.ok()) {
        const std::string written = json::to_compact(*frame);
        auto back = json::parse_value(written);
        check(back.ok() && *back == *frame, "an evaluated frame writes JSON that reads the same", written);
      }
      (void)evaluate_sequence_scene(*doc, sequence_id, t, "export");
    }
  }
  (void)evaluate_frame_value(*value, "no such sequence", 0, "preview");

  // Every effect of every clip: its parameters at the clip's edges and the
  // expression of each of its parameters.
  std::size_t effects = 0;
  for (const auto& [track_id, track] : doc->tracks) {
    for (const Clip& clip : track.clips) {
      for (const Effect& effect : clip.effects) {
        if (++effects > 16) return 0;
        for (std::int64_t local : {std::int64_t{0}, clip.durationUs, std::int64_t{-1}})
          (void)evaluate_effect_parameters(effect, local);
      }
    }
  }
  const json::Value* tracks = value->contains("tracks") ? &(*value)["tracks"] : nullptr;
  if (tracks == nullptr || !tracks->is_object()) return 0;
  effects = 0;
  for (const auto& [track_id, track] : tracks->items()) {
    if (!track.contains("clips") || !track["clips"].is_array()) continue;
    for (const json::Value& clip : track["clips"]) {
      if (!clip.is_object() || !clip.contains("effects") || !clip["effects"].is_array()) continue;
      for (const json::Value& effect : clip["effects"]) {
        if (++effects > 16) return 0;
        if (!effect.is_object() || !effect.contains("parameters") || !effect["parameters"].is_object()) continue;
        for (const auto& [property, ignored] : effect["parameters"].items())
          (void)keyframe_track_to_ffmpeg_expr(effect, property, 0.5, 1000);
      }
    }
  }
  return 0;
}
