// The route's entry: the working copy of the document admission plans from,
// and the auxiliary streams.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>

#include "route_numbers.h"
#include "plan_internal.h"
#include "vexlo/nle/export/render/effect_model.h"
#include "vexlo/nle/document/lenient_records.h"
#include "vexlo/nle/document/working_copy.h"
#include "vexlo/nle/document/lenient_route_records.h"
#include "vexlo/nle/document/route_rules.h"
#include "vexlo/nle/export/plan/presentation_background.h"
#include "vexlo/media_probe/asset_probe.h"
#include "vexlo/nle/packages/editor_rules.h"

namespace vexlo::nle::export_render {

using vexlo::media_probe::inspect_media_source_file;
using vexlo::nle::packages::asset_has_alpha;
using vexlo::nle::export_plan::resolve_presentation_background_parameters;

using namespace route_numbers;

// A clip never moved is fully opaque, so only an opacity written as zero or
// less hides it, and then only while no fade or webcam/transform effect may
// bring it back.
bool clip_is_invisible(const json::Value& clip) {
  // A clip with opacity -0.2 and a fade in stays, because the written transition ends the test
  // early; one with opacity 0 and nothing but a switched-off transform effect is dropped.
  if (lenient_opacity(clip) > 0) return false;
  if (has_written_transition(clip, ClipEnd::In) || has_written_transition(clip, ClipEnd::Out)) return false;
  const std::vector<Effect> effects = lenient_clip_effects(clip);
  return first_enabled_effect(effects, [](const Effect& e) { return e.kind == "webcam" || e.kind == "transform"; }) ==
         nullptr;
}

// The passed document is never changed: pruning works on a copy, and build_export_plan reads that
// copy, so pointers it gathers are good only for the length of this call.
Result<CompositorExportPlan> resolve_compositor_export_plan(const json::Value& document, std::string_view sequence_id) {
  json::Value working = resolve_presentation_background_parameters(document, sequence_id);
  // The listed tracks point into `working`, which is why assigning through `track.clips` below
  // edits the copy itself. If the tracks can't be listed, nothing is pruned and the builder judges
  // the copy as it stands.
  for (const EditableTrack& track : editable_tracks(working).value_or(std::vector<EditableTrack>{})) {
    // Opacity hides a picture, not a sound, so clips on tracks that aren't visual are kept
    // whatever opacity they carry.
    if (!is_visual_track(track.settings)) continue;
    // Survivors are moved into a new array in their old order, and the moved-from array is then
    // replaced whole. Clip order within a track therefore survives the pruning.
    json::Value kept = json::Value::array();
    for (json::Value& clip : *track.clips)
      if (!clip_is_invisible(clip)) kept.push_back(std::move(clip));
    *track.clips = std::move(kept);
  }
  return build_export_plan(working, sequence_id);
}

// Maps a timeline time to a time in the source file, or to nothing when the source isn't playing
// then. check_auxiliary_layer_order uses the empty answer to tell whether a layer may be absent.
std::optional<std::uint64_t> auxiliary_source_time(const AuxiliarySource& source, std::uint64_t timeline_us) {
  // The span is half open: with start 2000000 and duration 500000, time 2499999 is inside and
  // 2500000 is not. Testing the start first keeps the unsigned subtraction from wrapping, and
  // subtracting instead of adding start and duration avoids an overflow.
  if (timeline_us < source.timelineStartUs || timeline_us - source.timelineStartUs >= source.durationUs)
    return std::nullopt;
  const std::uint64_t d = timeline_us - source.timelineStartUs;
  std::uint64_t offset = 0;
  if (source.loop) {
    // The floor of 1 keeps a zero period from dividing by zero. With a period of 5000000, a time
    // 12000000 into the clip lands at offset 2000000.
    offset = d % std::max<std::uint64_t>(source.loopPeriodUs, 1);
  } else {
    // Halves round away from zero: 1000001 at rate 0.5 gives 500000.5, hence offset 500001.
    const double scaled = std::round(static_cast<double>(d) * source.rate);
    // Converting a double outside the target's range is undefined, so NaN, negative and huge
    // values are settled before the cast. The bound is 2^64, the first double past the greatest
    // 64-bit value, hence `>=`.
    if (std::isnan(scaled) || scaled <= 0) offset = 0;
    else if (scaled >= 18446744073709551616.0) offset = UINT64_MAX;
    else offset = static_cast<std::uint64_t>(scaled);
  }
  return saturating_add(source.sourceStartUs, offset);
}

namespace {

// Sizes are compared first because std::equal reads as many characters of `b` as `a` has. The
// casts matter too: std::tolower is undefined for a negative char.
bool equal_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// The stream of the webcam clip or of the sequence's background video,
// bound to the file content its asset revision describes.
Result<AuxiliarySource> plan_auxiliary_video(const json::Value& document, const json::Value& clip, bool background) {
  // The id is required because it becomes `source.clipId`, by which the scene's layer is later
  // matched to this source.
  const std::optional<std::string> id = lenient_written_id(clip);
  if (!id || id->empty()) return route_refusal("D3D11 auxiliary video clip has no id");
  const std::optional<std::string> asset_id = lenient_clip_asset_id(clip);
  if (!asset_id || asset_id->empty()) return route_refusal("D3D11 auxiliary video clip has no asset");
  const json::Value* asset_value = lenient_asset_value(document, *asset_id);
  if (asset_value == nullptr) return route_refusal("D3D11 auxiliary video asset is missing", RefusedThing::Media);
  const LenientAssetFile asset = lenient_asset_file(*asset_value);
  if (!background && asset.kind != "webcam")
    return route_refusal("Compositor auxiliary Webcam asset must be webcam", RefusedThing::Camera);
  if (background && asset.kind != "video")
    return route_refusal("D3D11 auxiliary BackgroundVideo asset must be video");
  if (asset.media.offline) return route_refusal("D3D11 auxiliary video asset is offline", RefusedThing::Media);
  // The auxiliary decoders read colour only: a transparent webcam or
  // background would come out on black.
  if (asset_has_alpha(*asset_value))
    return route_refusal("transparent (alpha) video such as motion graphics is not supported by Vaderaziz yet", RefusedThing::Motion);
  // An absent codec becomes an empty string and is refused below. Unlike read_primary_asset, this
  // path doesn't probe the file to fill it in. Lowercasing lets "H264" pass as "h264".
  std::string codec = asset.media.codec.value_or("");
  std::transform(codec.begin(), codec.end(), codec.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  if (codec != "avc" && codec != "vp9" && codec != "h264" && codec != "avc1" && codec != "vp09")
    return route_refusal("D3D11 auxiliary GPU decoder supports H.264 and VP9 only, found " + codec, RefusedThing::Media);
  const std::optional<std::string>& file = asset.media.path;
  if (!file) return route_refusal("D3D11 auxiliary video asset has no path");
  // The error_code overload doesn't throw; a path that can't be examined answers false and is
  // reported as offline.
  std::error_code ec;
  if (!std::filesystem::exists(*file, ec)) return route_refusal("D3D11 auxiliary video asset is offline", RefusedThing::Media);
  const std::optional<std::uint64_t>& byte_length = asset.byteLength;
  if (!byte_length) return route_refusal("D3D11 auxiliary video byte length is missing", RefusedThing::Media);
  const std::optional<std::string>& digest = asset.partialSha256;
  if (!digest || digest->empty()) return route_refusal("D3D11 auxiliary video fingerprint is missing", RefusedThing::Media);
  // Length and digest must both match what the asset records, so a file replaced under the same
  // path is refused. The digest's letter case doesn't count.
  auto facts = inspect_media_source_file(*file);
  if (!facts.ok()) return route_refusal("verify D3D11 auxiliary video revision: " + facts.error().message);
  if (facts->byte_length != *byte_length || !equal_ignoring_case(facts->partial_sha256, *digest))
    return route_refusal("D3D11 auxiliary video changed after the asset revision was authored");
  const std::optional<std::uint64_t>& width = asset.width;
  // The upper bound makes the narrowing to 32 bits at the end lossless; the lower bound rules out
  // an empty picture. Height follows the same rule.
  if (!width || *width < 1 || *width > UINT32_MAX) return route_refusal("D3D11 auxiliary video width is invalid");
  const std::optional<std::uint64_t>& height = asset.height;
  if (!height || *height < 1 || *height > UINT32_MAX) return route_refusal("D3D11 auxiliary video height is invalid");
  AuxiliarySource source;
  const vexlo::nle::ClipTiming timing = lenient_clip_timing(clip);
  source.timelineStartUs = timing.timelineStartUs;
  if (timing.durationUs < 1) return route_refusal("D3D11 auxiliary video duration is invalid");
  source.sourceStartUs = timing.sourceStartUs;
  // A clip with no written speed plays at 1.0. The finite and positive test matters because this
  // becomes the rate that auxiliary_source_time multiplies by.
  const double speed = lenient_written_speed(clip).value_or(1.0);
  if (!std::isfinite(speed) || speed <= 0)
    return route_refusal("D3D11 auxiliary video reverse or invalid speed is unsupported", RefusedThing::Speed);
  const std::vector<Effect> effects = lenient_clip_effects(clip);
  // A mediaLoop effect with no period, or a period of 0, leaves the source unlooped instead of
  // refusing it.
  if (const Effect* loop = first_enabled_custom_role(effects, "mediaLoop")) {
    const std::optional<std::uint64_t> period = media_loop_period_us(*loop);
    if (period && *period >= 1) {
      source.loop = true;
      source.loopPeriodUs = *period;
    }
  }
  source.clipId = *id;
  source.assetId = *asset_id;
  source.path = *file;
  source.durationUs = timing.durationUs;
  source.rate = speed;
  source.width = static_cast<std::uint32_t>(*width);
  source.height = static_cast<std::uint32_t>(*height);
  source.background = background;
  return source;
}

}  // namespace

Result<std::vector<AuxiliarySource>> plan_internal::build_auxiliary_sources(const json::Value& document,
                                                                            const ClipLists& lists) {
  // At most one webcam clip and one video background are gathered in a single walk over the
  // visible clips. Both are resolved afterwards, so a second one is refused before any file is
  // opened here.
  const json::Value* webcam = nullptr;
  std::optional<std::string> background;
  for (const json::Value* clip : lists.visual) {
    const json::Value* clip_asset = lenient_asset_value(document, lenient_clip_asset_id(*clip).value_or(""));
    if (clip_asset != nullptr && lenient_asset_kind(*clip_asset) == "webcam") {
      if (webcam != nullptr) return route_refusal("D3D11 auxiliary route supports one webcam clip only", RefusedThing::Camera);
      webcam = clip;
    }
    for (const Effect& e : lenient_clip_effects(*clip)) {
      if (!is_video_background(e)) continue;
      const std::string* asset = background_asset_id(e);
      if (asset == nullptr || asset->empty()) return route_refusal("D3D11 video background requires an asset id");
      // The test is on having met a background before, not on its asset, so two effects that name
      // the same asset are refused as well.
      if (background) return route_refusal("D3D11 auxiliary route supports one video background only");
      background = *asset;
    }
  }
  std::vector<AuxiliarySource> sources;
  if (webcam != nullptr) {
    VX_ASSIGN_OR_RETURN(AuxiliarySource source, plan_auxiliary_video(document, *webcam, false));
    sources.push_back(std::move(source));
  }
  if (!background) return sources;
  const json::Value* owner = nullptr;
  // This walks `all_visual`, not `visual`, so a clip left out for its hidden webcam can still give
  // the background its timing. Two clips using the asset would give two timings, hence the
  // refusal.
  for (const json::Value* clip : lists.all_visual)
    if (lenient_clip_asset_id(*clip) == *background) {
      if (owner != nullptr) return route_refusal("D3D11 video background has multiple timing-owner clips");
      owner = clip;
    }
  const json::Value* background_asset = lenient_asset_value(document, *background);
  // A missing asset counts as duration 0. Without an owner that is refused just below; with one,
  // plan_auxiliary_video reports the missing asset.
  const std::uint64_t asset_duration = background_asset != nullptr ? lenient_duration_us(*background_asset) : 0;
  const std::optional<std::uint64_t>& sequence_duration = lists.sequence_duration;
  AuxiliarySource source;
  if (owner != nullptr) {
    VX_ASSIGN_OR_RETURN(source, plan_auxiliary_video(document, *owner, true));
  } else {
    if (asset_duration < 1) return route_refusal("D3D11 video background asset duration is invalid");
    if (!sequence_duration || *sequence_duration < 1)
      return route_refusal("D3D11 video background sequence duration is invalid");
    // No clip times it: it plays from the start over the whole sequence,
    // looping over its own length.
    const json::Value synthesised{
        {"id", "__vexlo-background-" + *background},
        {"assetId", *background},
        {"timelineStartUs", 0},
        {"durationUs", *sequence_duration},
        {"sourceStartUs", 0},
        {"speed", 1.0},
        {"effects",
         {{{"kind", "custom"},
           {"enabled", true},
           {"parameters", {{"role", "mediaLoop"}, {"loopDurationUs", asset_duration}}}}}}};
    VX_ASSIGN_OR_RETURN(source, plan_auxiliary_video(document, synthesised, true));
    source.fromClip = false;
  }
  // The branch without an owner has already tested this; the test here covers a background timed
  // by its own clip.
  if (!sequence_duration || *sequence_duration < 1)
    return route_refusal("D3D11 video background sequence duration is invalid");
  // A background timed by a clip without a loop of its own repeats over the asset's length, so a 5
  // second file under a 12 second clip starts again at 5 and 10 seconds. An unknown length leaves
  // it unlooped.
  if (!source.loop && asset_duration >= 1) {
    source.loop = true;
    source.loopPeriodUs = asset_duration;
  }
  sources.push_back(std::move(source));
  return sources;
}

}  // namespace vexlo::nle::export_render
