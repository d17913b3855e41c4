// Image clips drawn over the primary clip, and the image clip that times a
// static image background instead of being drawn.
#include <algorithm>

#include "route_numbers.h"
#include "vexlo/nle/document/lenient_records.h"
#include "vexlo/nle/document/lenient_route_records.h"
#include "vexlo/nle/document/route_rules.h"
#include "vexlo/nle/export/render/effect_model.h"
#include "vexlo/nle/export/render/route_admission.h"

namespace vexlo::nle::export_render {

using namespace route_numbers;

namespace {

std::string asset_id_of(const json::Value& clip) { return lenient_clip_asset_id(clip).value_or(""); }

// An asset missing from the document counts as not an image, so collect_image_overlays passes over
// its clip instead of refusing it.
bool is_image_asset(const json::Value& document, const std::string& asset_id) {
  const json::Value* asset = lenient_asset_value(document, asset_id);
  return asset != nullptr && lenient_asset_kind(*asset) == "image";
}

// Looks through the clip's whole effect list, whereas count_image_background_owners considers only
// the first enabled image background.
bool is_background_image_of(const json::Value& primary, const std::string& asset_id) {
  for (const Effect& effect : lenient_clip_effects(primary)) {
    const std::string* id = is_image_background(effect) ? background_asset_id(effect) : nullptr;
    if (id != nullptr && *id == asset_id) return true;
  }
  return false;
}

// The image's record as the plan keeps it: its file and its size as the
// project describes them.
Result<StaticImageSource> owned_image(const json::Value& document, const std::string& asset_id) {
  // Asks for less than resolve_owned_image_background: the asset's kind, offline state, file
  // format and presence on disk are not checked here, and the byte length, fingerprint and blur of
  // the result are left unset.
  const json::Value* value = lenient_asset_value(document, asset_id);
  if (value == nullptr) return route_refusal("D3D11 static image background asset " + asset_id + " is missing", RefusedThing::Media);
  const LenientAssetFile asset = lenient_asset_file(*value);
  const std::optional<std::string>& file = asset.media.path;
  if (!file) return route_refusal("D3D11 static image background asset " + asset_id + " has no path", RefusedThing::Media);
  const std::optional<std::uint64_t>& width = asset.width;
  const std::optional<std::uint64_t>& height = asset.height;
  // Both sizes are held to 1..UINT32_MAX so that the casts below keep their value.
  if (!width || !height || *width < 1 || *height < 1 || *width > UINT32_MAX || *height > UINT32_MAX)
    return route_refusal("D3D11 static image background asset " + asset_id + " has no valid size", RefusedThing::Media);
  StaticImageSource source;
  source.path = *file;
  source.width = static_cast<std::uint32_t>(*width);
  source.height = static_cast<std::uint32_t>(*height);
  return source;
}

// Walks the tracks from last to first but the clips within a track in written order. Tracks [A, B]
// with clips a1, a2 and b1 give b1, a1, a2. Unknown tracks and clips without an id take up no
// position.
std::vector<std::string> stacking_list(const json::Value& document, const json::Value& track_ids) {
  std::vector<std::string> ids;
  for (auto it = track_ids.rbegin(); it != track_ids.rend(); ++it) {
    const std::optional<ListedTrack> track = lenient_listed_track(document, *it);
    if (!track || track->clips == nullptr) continue;
    for (const json::Value& clip : *track->clips)
      if (std::optional<std::string> id = lenient_written_id(clip)) ids.push_back(std::move(*id));
  }
  return ids;
}

}  // namespace

// Returns 0 both for the first clip in the list and for one that is not found, so the result
// cannot tell whether the clip exists. An id that occurs twice gets its first position.
std::uint64_t clip_ordinal(const json::Value& document, const json::Value& track_ids, std::string_view clip_id) {
  if (!track_ids.is_array()) return 0;
  const std::vector<std::string> ids = stacking_list(document, track_ids);
  const auto at = std::find(ids.begin(), ids.end(), clip_id);
  return at == ids.end() ? 0 : static_cast<std::uint64_t>(at - ids.begin());
}

// The result is 0 or 1, since a second clip showing the background's asset is refused. A primary
// clip without an image background, or one without an asset id, counts 0.
Result<std::uint64_t> count_image_background_owners(const json::Value& document, const json::Value& primary,
                                                    const std::vector<const json::Value*>& visual_clips) {
  const std::vector<Effect> effects = lenient_clip_effects(primary);
  const Effect* background = first_enabled_effect(effects, is_image_background);
  if (background == nullptr) return std::uint64_t{0};
  const std::string* id = background_asset_id(*background);
  if (id == nullptr || id->empty()) return std::uint64_t{0};
  std::uint64_t count = 0;
  // A clip without an asset id compares unequal to the id and is not counted.
  for (const json::Value* clip : visual_clips)
    if (lenient_clip_asset_id(*clip) == *id && is_image_asset(document, *id)) ++count;
  if (count > 1) return route_refusal("D3D11 image background has multiple timing-owner clips");
  return count;
}

// Takes the image clips in the order given, checks each one and gathers it, then sorts by start
// time and refuses overlaps. The first clip to fail decides the refusal.
Result<std::vector<ImageOverlay>> collect_image_overlays(const json::Value& document, const json::Value& sequence,
                                                         const std::vector<const json::Value*>& visual_clips,
                                                         const std::vector<const json::Value*>& primary_clips,
                                                         std::uint64_t sequence_duration_us) {
  const json::Value* track_ids = lenient_track_ids(sequence);
  if (track_ids == nullptr || !track_ids->is_array()) return route_refusal("D3D11 track order is invalid");
  std::vector<ImageOverlay> overlays;
  std::uint64_t pixels = 0;
  // Filled at the first overlay that needs it and reused for the rest, so a sequence without
  // overlays never walks the tracks.
  std::optional<std::vector<std::string>> order;
  for (const json::Value* clip : visual_clips) {
    const std::string asset_id = asset_id_of(*clip);
    if (!is_image_asset(document, asset_id)) continue;
    // An image already serving as the background of any primary clip must not be drawn again on
    // top. It is skipped before the checks, so it can neither be refused here nor use up the
    // budget.
    if (std::any_of(primary_clips.begin(), primary_clips.end(),
                    [&](const json::Value* p) { return is_background_image_of(*p, asset_id); }))
      continue;
    VX_ASSIGN_OR_RETURN(ClipTiming timing, check_visual_clip_timing(*clip, sequence_duration_us));
    VX_TRY(check_frame_scene_effects(*clip, false, false));
    VX_TRY(check_static_transform_and_crop(*clip));
    VX_TRY(check_animated_image_overlay(*clip));
    VX_ASSIGN_OR_RETURN(StaticImageSource image, owned_image(document, asset_id));
    // One factor is widened before multiplying: 65536 x 65536 in 32 bits would wrap to 0 and slip
    // under the budget.
    const std::uint64_t area = std::uint64_t{image.width} * image.height;
    // Tested before the overlay is added, so the list never exceeds the limit, and a total equal
    // to the pixel budget still passes. An image used by two clips is counted twice.
    if (overlays.size() >= kOverlayImageLimit || saturating_add(pixels, area) > kOverlayPixelBudget)
      return route_refusal("D3D11 image overlay texture budget exceeded", RefusedThing::Layers);
    pixels += area;
    const std::optional<std::string> id = lenient_written_id(*clip);
    if (!id) return route_refusal("D3D11 image clip has no id");
    if (!order) order = stacking_list(document, *track_ids);
    // The same position clip_ordinal would report, except that an absent clip is refused here
    // instead of becoming 0.
    const auto at = std::find(order->begin(), order->end(), *id);
    if (at == order->end()) return route_refusal("D3D11 visual clip track is missing");
    overlays.push_back(ImageOverlay{*id, std::move(image), timing.startUs, timing.durationUs,
                                    static_cast<std::uint64_t>(at - order->begin())});
  }
  // Overlays starting together keep their order from visual_clips. The overlap test below depends
  // on this sort.
  std::stable_sort(overlays.begin(), overlays.end(),
                   [](const ImageOverlay& a, const ImageOverlay& b) { return a.startUs < b.startUs; });
  // Once sorted, comparing neighbours is enough: if each overlay ends by the next one's start,
  // none can reach a later one. One running from 0 to 5 may be followed by one starting at 5, but
  // not at 4. The saturating sum keeps a huge duration from wrapping to an early end.
  for (std::size_t i = 1; i < overlays.size(); ++i)
    if (saturating_add(overlays[i - 1].startUs, overlays[i - 1].durationUs) > overlays[i].startUs)
      return route_refusal("D3D11 overlapping image overlays require Compatible", RefusedThing::Layers);
  return overlays;
}

}  // namespace vexlo::nle::export_render
