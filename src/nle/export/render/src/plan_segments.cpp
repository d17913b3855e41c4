// A sequence cut into several primary clips: one plan per clip, each built
// from a copy of the document in which the other primary clips are gone.
#include <algorithm>
#include <set>

#include "caption_layers.h"
#include "route_numbers.h"
#include "plan_internal.h"
#include "vexlo/nle/export/render/route_admission.h"
#include "vexlo/nle/document/lenient_records.h"
#include "vexlo/nle/document/lenient_route_records.h"
#include "vexlo/nle/document/scene.h"
#include "vexlo/nle/document/working_copy.h"

namespace vexlo::nle::export_render {

using namespace route_numbers;

namespace {

// Orders the primary clips in build_segmented_plan; the pointer comes from the clip lists and must
// not be null.
std::uint64_t start_key(const json::Value* clip) { return lenient_start_us(*clip); }

// Drops clips by written id: all overlays, and each primary but own_id. With primaries a and b,
// overlay o and own_id b, the clips a and o go, while b and any clip without an id stay. When
// tracks_invalid is set, the copy comes back unfiltered, so the caller has to test the flag before
// planning from it.
json::Value segment_document(const json::Value& document, const std::set<std::string>& primaries,
                             const std::set<std::string>& overlays, const std::string& own_id, bool& tracks_invalid) {
  json::Value copy = document;
  empty_caption_rasters(copy);
  std::optional<std::vector<EditableTrack>> tracks = editable_tracks(copy);
  if (!tracks) {
    tracks_invalid = true;
    return copy;
  }
  for (const EditableTrack& track : *tracks) {
    json::Value kept = json::Value::array();
    // The track's clips pointer leads into the copy. Kept clips are moved out of the old array,
    // which is why it is then replaced whole.
    for (json::Value& clip : *track.clips) {
      const std::optional<std::string> id = lenient_written_id(clip);
      const bool drop = id && (overlays.count(*id) != 0 || (primaries.count(*id) != 0 && *id != own_id));
      if (!drop) kept.push_back(std::move(clip));
    }
    *track.clips = std::move(kept);
  }
  return copy;
}

// The gradient a segment's scene shows at its start, with the blur; none
// without an enabled gradient background.
Result<std::optional<SegmentBackdrop>> segment_gradient(const CompositorExportPlan& segment) {
  // The start is capped at INT64_MAX before the cast, as a larger unsigned value would turn
  // negative.
  auto scene = evaluate_sequence_scene(segment.document, segment.sequenceId,
                                       static_cast<std::int64_t>(std::min<std::uint64_t>(segment.primaryStartUs, INT64_MAX)),
                                       "export");
  if (!scene.ok()) return route_refusal("evaluate D3D11 FrameScene: " + scene.error().message);
  for (const StyledLayer& layer : scene->layers) {
    // The first layer of the primary clip that has a background decides; later layers are not
    // looked at, even when that background is disabled or no gradient.
    if (layer.clipId != segment.primaryClipId || !layer.background) continue;
    const BackgroundParameters& b = *layer.background;
    if (!b.enabled || b.backgroundType != "gradient") return std::optional<SegmentBackdrop>{};
    VX_ASSIGN_OR_RETURN(GradientSpec spec,
                        parse_scene_gradient(b.backgroundValue, b.gradientStart, b.gradientEnd, b.gradientAngle));
    return std::optional<SegmentBackdrop>{SegmentBackdrop{spec, b.backgroundBlur}};
  }
  return std::optional<SegmentBackdrop>{};
}

// Entries are pushed in segment order, one for each segment and empty where there is no gradient,
// because the check compares neighbours. The first scene that fails its probe ends the check with
// that error.
Status check_background_parity(const std::vector<CompositorExportPlan>& segments) {
  std::vector<std::optional<SegmentBackdrop>> entries;
  for (const CompositorExportPlan& segment : segments) {
    VX_TRY(plan_internal::probe_frame_scene(segment, segment.primaryStartUs));
    VX_ASSIGN_OR_RETURN(auto entry, segment_gradient(segment));
    entries.push_back(std::move(entry));
  }
  return check_segment_backdrops(entries);
}

}  // namespace

// Passes when no segment has a gradient, an empty list included. Otherwise all entries must be
// equal, and comparing neighbours is enough for that: gradient, gradient, none is refused at i =
// 2.
Status check_segment_backdrops(const std::vector<std::optional<SegmentBackdrop>>& entries) {
  if (std::none_of(entries.begin(), entries.end(), [](const auto& e) { return e.has_value(); })) return {};
  for (std::size_t i = 1; i < entries.size(); ++i)
    if (entries[i] != entries[i - 1])
      return route_refusal(
          "D3D11 edited gradients must share one sequence background; differing clip backdrops require Compatible "
          "for preview parity");
  return {};
}

Result<CompositorExportPlan> plan_internal::build_segmented_plan(const json::Value& document, std::string_view sequence_id,
                                                            const ClipLists& lists,
                                                            const std::vector<ImageOverlay>& overlays,
                                                            std::uint64_t sequence_duration_us) {
  std::vector<const json::Value*> sorted = lists.primary;
  // Clips with equal starts keep their listed order, so which segment comes first does not vary
  // between runs.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const json::Value* a, const json::Value* b) { return start_key(a) < start_key(b); });
  std::set<std::string> primary_ids, overlay_ids;
  for (const json::Value* clip : sorted)
    if (std::optional<std::string> id = lenient_written_id(*clip)) primary_ids.insert(std::move(*id));
  for (const ImageOverlay& o : overlays) overlay_ids.insert(o.clipId);
  // A missing id adds nothing to the set and a repeated one adds nothing new: ids a, b, a give 2
  // for 3 clips. The loop below reads each clip's id unchecked and relies on this test.
  if (primary_ids.size() != sorted.size())
    return route_refusal("D3D11 sequence has missing or duplicate primary clip ids");
  // Both lookups are dereferenced unchecked: the caller must pass a sequence that exists and has a
  // track list.
  const json::Value& sequence = *lenient_sequence(document, sequence_id);
  const json::Value& track_ids = *lenient_track_ids(sequence);
  const bool composition = has_presentation_composition(sequence);

  std::vector<CompositorExportPlan> segments;
  for (const json::Value* clip : sorted) {
    VX_TRY(check_visual_clip_timing(*clip, sequence_duration_us));
    const std::string own = *lenient_written_id(*clip);
    bool tracks_invalid = false;
    const json::Value copy = segment_document(document, primary_ids, overlay_ids, own, tracks_invalid);
    if (tracks_invalid) return route_refusal("D3D11 sequence tracks are invalid");
    auto built = build_export_plan(copy, sequence_id);
    if (!built.ok()) return route_refusal("D3D11 clip " + own + ": " + built.error().message, refused_thing_of(built.error()));
    CompositorExportPlan segment = std::move(built).value();
    if (composition) {
      // A composition is drawn from the whole document instead of the stripped copy, so the other
      // primaries and overlays have to be named as excluded. With primaries a and b, overlay o and
      // own id b, the list is a, o.
      VX_ASSIGN_OR_RETURN(segment.document, typed_document(clone_document_without_hidden_webcams(document),
                                                           "D3D11 FrameScene document is invalid: "));
      segment.excludedClipIds.clear();
      for (const std::set<std::string>* ids : {&primary_ids, &overlay_ids})
        for (const std::string& id : *ids)
          if (id != own) segment.excludedClipIds.push_back(id);
      // Probes the segment's first and last microsecond, once its document and exclusions are set:
      // start 2000000 with duration 1000000 gives 2000000 and 2999999. The saturating sum cannot
      // wrap round to an early time.
      VX_TRY(probe_frame_scene(segment, segment.primaryStartUs));
      VX_TRY(probe_frame_scene(segment, saturating_add(segment.primaryStartUs, segment.primaryDurationUs) - 1));
    }
    // Counted in the full document, since the copy no longer holds the other primary clips.
    segment.primaryClipOrdinal = clip_ordinal(document, track_ids, own);
    segments.push_back(std::move(segment));
  }
  // The preview's nearest document (a played frame of a document the
  // compositor refuses) stacks clips with backdrops of their own as the
  // compositor draws them: the program monitor's parity is not asked of it.
  if (!has_nearest_preview_mark(document)) VX_TRY(check_background_parity(segments));

  // The top plan starts as a copy of the earliest segment, so at least one primary clip is
  // required. Its captions are then taken from the full document, because the segment copies had
  // their rasters emptied.
  CompositorExportPlan top = segments.front();
  VX_ASSIGN_OR_RETURN(top.captionRasters, validate_caption_rasters(document));
  top.overlayDocument.reset();
  // Overlay clips were removed from the segment copies, so they need a document that still holds
  // them.
  if (!overlays.empty()) {
    VX_ASSIGN_OR_RETURN(top.overlayDocument, typed_document(clone_document_without_hidden_webcams(document),
                                                            "D3D11 image FrameScene document is invalid: "));
  }
  top.imageOverlays = overlays;
  top.segments = std::move(segments);
  return top;
}

}  // namespace vexlo::nle::export_render
