#pragma once
// The seam between the plan's frame and the per-clip chains. The plan walks
// tracks and clips, adds their inputs and lays the finished pictures over the
// background; a ClipChainBuilder turns one clip into its audio chain or its
// video stream. The plan calls it once per taking-part clip, in processing
// order, and never edits what it appended.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vexlo/core/result.h"
#include "vexlo/nle/export/plan/plan_values.h"

namespace vexlo::nle::export_plan {

// Where a finished clip picture goes: its label (the chains that made it are
// in the graph) and the expressions added to its centred position.
struct ClipPicture {
  std::string label;
  std::string x = "0";
  std::string y = "0";
  // A blended card's ring and shadows, laid as they are under the blended
  // picture at the same place.
  std::optional<std::string> under{};
};

class ClipChainBuilder {
 public:
  virtual ~ClipChainBuilder() = default;
  // Appends the clip's audio chain and its label to `graph.audio_labels`.
  virtual Status audio_chain(const ExportValues& values, const TrackValues& track, const ClipValues& clip,
                             PlanGraph& graph) = 0;
  // Appends the chains of the clip's picture (and any layers of its own, such
  // as a frame background). The picture's label is "v" + the number of
  // composition entries before the clip. None: the clip shows nothing. A clip
  // for which clip_takes_liquid_glass_branch holds must read the branch
  // "liquid-bg-<graph.liquid_glass_counter>" and advance the counter.
  virtual Result<std::optional<ClipPicture>> video_chain(const ExportValues& values, const TrackValues& track,
                                                         const ClipValues& clip, PlanGraph& graph) = 0;
  // The chains that put `layer` over `scene` with a blend mode, active from
  // start to end, the last writing `output`.
  virtual std::vector<std::string> blended_overlay(std::string_view scene, std::string_view layer,
                                                   std::string_view overlay_options, std::string_view start,
                                                   std::string_view end, std::string_view mode,
                                                   std::string_view output) = 0;
};

// Plain chains: the source trimmed, timed and fitted into the output, its
// sound delayed to its place. They stand until the full clip chains (crop,
// transform, zoom, framing, border, glass, shadows, audio effects) replace
// them behind this interface.
std::unique_ptr<ClipChainBuilder> make_plain_clip_chains();

// The full chains: crop, transform, speed, opacity and fades of the picture;
// speed, pan, gain and crossfades of the sound.
std::unique_ptr<ClipChainBuilder> make_clip_chains();

// The one rule for a clip that takes a "[liquid-bg-k]" branch of the
// background: the split makes as many branches as clips satisfy it, and the
// chains draw glass exactly on those clips, so no branch is left unconnected.
// The clip lies on a taking-part visible video or overlay track.
bool clip_takes_liquid_glass_branch(const ExportValues& values, const TrackValues& track, const json::Value& clip);

}  // namespace vexlo::nle::export_plan
