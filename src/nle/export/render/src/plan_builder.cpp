// One sequence of the document turned into the plan of the exact route, in
// a fixed order of steps; the first refusal ends the build.
#include <algorithm>
#include <filesystem>

#include "caption_layers.h"
#include "image_background.h"
#include "route_numbers.h"
#include "person_matte.h"
#include "plan_internal.h"
#include "source_probe.h"
#include "vexlo/nle/export/render/effect_model.h"
#include "vexlo/nle/export/render/route_admission.h"
#include "vexlo/nle/document/effect_parameters.h"
#include "vexlo/nle/document/lenient_records.h"
#include "vexlo/nle/document/working_copy.h"
#include "vexlo/nle/document/lenient_route_records.h"
#include "vexlo/nle/document/parameters.h"
#include "vexlo/nle/document/route_rules.h"
#include "vexlo/nle/document/rules.h"
#include "vexlo/nle/document/scene.h"
#include "vexlo/nle/document/written_effects.h"
#include "vexlo/nle/export/plan/capture_content.h"

namespace vexlo::nle::export_render {

using vexlo::nle::capture_telemetry::document_from_value;
using vexlo::nle::export_plan::collect_color_adjustment;
using vexlo::nle::export_plan::collect_source_filters;

using namespace route_numbers;
using plan_internal::ClipLists;

namespace {

// "normal" has no entry because blend_pass skips it before the lookup. A mode missing from this
// table is refused, so adding one here admits it to the plan. The transparent comparator allows
// lookup without building a std::string.
const std::map<std::string, float, std::less<>> kBlendCodes{
    {"difference", 1.0f}, {"exclusion", 2.0f}, {"screen", 3.0f}, {"multiply", 4.0f}, {"invert-lightness", 5.0f}};

// Any effect that is on in the role of a text overlay, whatever its kind:
// the route draws no text, so it refuses more than a text overlay proper.
bool has_text_overlay(const json::Value& clip) {
  const std::vector<Effect> effects = lenient_clip_effects(clip);
  return first_enabled_effect(effects, [](const Effect& e) {
           return string_parameter(e.parameters, "role", "") == "textOverlay";
         }) != nullptr;
}

// Returns the blend code of each clip with an id and a mode other than normal. It walks the
// document's tracks before track order, visibility or enabled clips are considered, so an unknown
// mode on a hidden track also ends the build.
Result<std::map<std::string, float>> blend_pass(const json::Value& document) {
  std::map<std::string, float> modes;
  for (const auto& [key, track] : lenient_tracks_by_key(document)) {
    if (track.clips == nullptr) continue;
    for (const json::Value& clip : *track.clips) {
      const std::optional<std::string> mode = lenient_blend_mode(clip);
      if (!mode || *mode == "normal") continue;
      const auto code = kBlendCodes.find(*mode);
      if (code == kBlendCodes.end()) return route_refusal("D3D11 does not implement blend mode " + *mode);
      if (has_text_overlay(clip)) return route_refusal("D3D11 does not blend text overlays", RefusedThing::Text);
      // A clip without an id can't be keyed and gets no entry; if two clips share an id, the later
      // one's code replaces the earlier one's.
      if (std::optional<std::string> id = lenient_written_id(clip)) modes[*id] = code->second;
    }
  }
  return modes;
}

// True for 1 to 4294967295. An absent value, 0 and 4294967296 all fail, so a value that passes can
// be dereferenced and cast to 32 bits without loss.
bool fits_u32(const std::optional<std::uint64_t>& v) { return v && *v >= 1 && *v <= UINT32_MAX; }

// Only the effects are copied into the typed clip; its other fields keep their defaults. The full
// typed reading, which can fail, is thus not needed while clips are being sorted.
bool has_hidden_webcam(const json::Value& clip) {
  Clip typed;
  typed.effects = lenient_clip_effects(clip);
  return clip_has_hidden_webcam(typed);
}

// Appends the track's enabled clips to the lists in track order. A hidden track or one without
// clips succeeds and adds nothing, so its text overlays aren't refused either.
Status classify_visual(const ListedTrack& track, ClipLists& lists) {
  if (!track.settings.visible || track.clips == nullptr) return {};
  for (const json::Value& clip : *track.clips) {
    if (!lenient_clip_enabled(clip)) continue;
    // The route draws no text, so a text overlay is refused where the walk
    // meets it: it is then the first thing of the document named, not a
    // track or layer check further on.
    if (has_text_overlay(clip)) return route_refusal("D3D11 v1 contains an unsupported visual layer", RefusedThing::Text);
    // `visual` is always a subset of `all_visual`. Both hold addresses inside the document, which
    // must outlive the lists and keep its clip arrays unchanged while they are in use.
    lists.all_visual.push_back(&clip);
    if (!has_hidden_webcam(clip)) lists.visual.push_back(&clip);
  }
  return {};
}

Status classify_tracks(const json::Value& document, const json::Value& track_ids, ClipLists& lists) {
  // Solo is judged over the tracks this sequence lists, so a solo track belonging only to another
  // sequence silences nothing here.
  const bool solo = has_solo_track(settings_of(lenient_listed_tracks(document, &track_ids)));
  const bool caption_rasters = has_caption_rasters(document);
  for (const json::Value& entry : track_ids) {
    // An entry that isn't a string is passed over, while a string that names no track is refused.
    if (!entry.is_string()) continue;
    const std::optional<ListedTrack> track = lenient_listed_track(document, entry);
    if (!track) return route_refusal("D3D11 v1 track " + entry.get<std::string>() + " is missing");
    // A track shut out by another's solo is skipped before its kind is looked at, so an
    // unsupported kind there doesn't refuse the export.
    if (!passes_solo(track->settings, solo)) continue;
    const std::string& kind = track->settings.kind;
    // One shared empty array stands in for absent clips, so the audio and telemetry branches can
    // iterate without a null test. classify_visual gets the track itself and makes its own test.
    static const json::Value kNoClips = json::Value::array();
    const json::Value& clips = track->clips != nullptr ? *track->clips : kNoClips;
    if (kind == "video" || kind == "overlay") {
      VX_TRY(classify_visual(*track, lists));
    } else if (kind == "audio") {
      // A muted track adds nothing. On an unmuted track a clip must be enabled and not muted
      // itself, and what passes here is what read_audio_inputs checks.
      if (track->settings.muted) continue;
      for (const json::Value& clip : clips)
        if (lenient_clip_enabled(clip) && !lenient_audio_settings(clip).muted) lists.audio.push_back(&clip);
    } else if (kind == "caption" && caption_rasters) {
      // With rasters present the captions come as pictures, which validate_caption_rasters reads
      // later. Without them this test fails and the track falls through to the last branch,
      // refused as captions.
      continue;
    } else if (kind == "telemetry") {
      // A telemetry track may be listed as long as none of its clips is switched on.
      if (std::any_of(clips.begin(), clips.end(), lenient_clip_switched_on))
        return route_refusal("D3D11 v1 cursor telemetry is not implemented");
    } else {
      return route_refusal("D3D11 v1 track kind " + kind + " is not implemented",
                           kind == "caption" ? RefusedThing::Captions : RefusedThing::Other);
    }
  }
  // Primaries are picked after all tracks are walked and keep the order of `visual`. Their number
  // chooses the route in build_export_plan: none is refused, one makes a single plan, more make a
  // segmented plan.
  for (const json::Value* clip : lists.visual)
    if (is_unlooped_video_clip(document, *clip)) lists.primary.push_back(clip);
  return {};
}

Status layer_restrictions(const ClipLists& lists) {
  // Clips are matched by written id and not by address, so one that shares a primary's id is
  // treated as primary.
  const auto is_primary = [&](const json::Value* clip) {
    return std::any_of(lists.primary.begin(), lists.primary.end(),
                       [&](const json::Value* p) { return same_written_id(*clip, *p); });
  };
  for (const json::Value* clip : lists.visual) {
    if (is_primary(clip)) continue;
    if (clip_has_filter_effects(*clip)) return route_refusal("Source filters on auxiliary backgrounds require Compatible");
    if (clip_has_person_matte(*clip))
      return route_refusal("A person matte on an image, loop or auxiliary layer requires Compatible");
  }
  return {};
}

// Needs `plan.primaryAssetId` set beforehand. It fills in the codec, path and size of the source,
// and leaves path and size untouched when it refuses.
Status read_primary_asset(const json::Value& document, CompositorExportPlan& plan) {
  const json::Value* value = lenient_asset_value(document, plan.primaryAssetId);
  if (value == nullptr) return route_refusal("D3D11 v1 visual asset is missing", RefusedThing::Media);
  const LenientAssetFile asset = lenient_asset_file(*value);
  if (asset.kind != "video") return route_refusal("D3D11 v1 supports a video asset only", RefusedThing::Layers);
  const std::optional<std::string>& file = asset.media.path;
  std::string codec = asset.media.codec.value_or("");
  // A document made without a probe leaves the codec out; the file says it.
  if (codec.empty() && file) codec = probe_video_codec(*file).value_or("");
  std::transform(codec.begin(), codec.end(), codec.begin(), [](unsigned char c) { return std::tolower(c); });
  // The codec is judged before the path and the file's existence, so for an asset with several
  // faults the codec refusal is the one reported.
  VX_ASSIGN_OR_RETURN(plan.sourceCodec, check_source_codec(*value, codec));
  if (!file) return route_refusal("D3D11 v1 visual asset has no path");
  std::error_code ec;
  if (!std::filesystem::exists(*file, ec)) return route_refusal("D3D11 v1 visual asset is offline", RefusedThing::Media);
  if (!fits_u32(asset.width)) return route_refusal("D3D11 v1 source width is invalid");
  if (!fits_u32(asset.height)) return route_refusal("D3D11 v1 source height is invalid");
  plan.primarySourcePath = *file;
  plan.sourceWidth = static_cast<std::uint32_t>(*asset.width);
  plan.sourceHeight = static_cast<std::uint32_t>(*asset.height);
  return {};
}

Status read_audio_inputs(const json::Value& document, const ClipLists& lists, std::uint64_t duration,
                         const std::vector<AuxiliarySource>& sources, CompositorExportPlan& plan) {
  // Holds the asset of the background video, if there is one. Audio clips using that asset are
  // left out of the mix and not even checked. Stopping at the first match is enough, as
  // build_auxiliary_sources adds one background at most.
  std::optional<std::string> excluded;
  for (const AuxiliarySource& s : sources)
    if (s.background) {
      excluded = s.assetId;
      break;
    }
  // The clip's own gain keeps the key and range of the automation's table,
  // as the Compatible plan reads it.
  constexpr const ParameterSpec& kGain = effect_parameter("audioAutomation", "gainDb");
  for (const json::Value* clip : lists.audio) {
    const std::optional<std::string> asset_id = lenient_clip_asset_id(*clip);
    if (!asset_id) return route_refusal("D3D11 audio clip has no asset");
    if (excluded && *excluded == *asset_id) continue;
    VX_TRY(check_audio_clip(*clip, duration));
    const json::Value* value = lenient_asset_value(document, *asset_id);
    if (value == nullptr) return route_refusal("D3D11 audio asset is missing", RefusedThing::Media);
    const Asset asset = lenient_route_asset(*value);
    // A video asset is accepted because an audio clip may take its sound from a video file.
    if (asset.kind != "audio" && asset.kind != "video")
      return route_refusal("D3D11 audio source must be an audio or video asset", RefusedThing::Sound);
    if (!asset.path) return route_refusal("D3D11 audio asset has no path", RefusedThing::Media);
    std::error_code ec;
    if (!std::filesystem::exists(*asset.path, ec)) return route_refusal("D3D11 audio asset is offline", RefusedThing::Media);
    const vexlo::nle::ClipTiming timing = lenient_clip_timing(*clip);
    CompositorAudioInput input;
    input.path = *asset.path;
    // A gain outside the table's range is brought to the nearer end instead of being refused.
    input.gainDb = std::clamp(lenient_audio_settings(*clip).gainDb, kGain.min, kGain.max);
    input.sourceStartUs = timing.sourceStartUs;
    input.timelineStartUs = timing.timelineStartUs;
    input.durationUs = timing.durationUs;
    plan.audioInputs.push_back(std::move(input));
  }
  return {};
}

CursorPrimitive cursor_primitive(const StyledLayer& layer) {
  CursorPrimitive cursor;
  // A layer without a cursor yields the default primitive. An empty telemetry id likewise leaves
  // that field at its default, so it isn't passed on as a real asset id.
  if (!layer.cursor) return cursor;
  if (!layer.cursor->telemetryAssetId.empty()) cursor.telemetryAssetId = layer.cursor->telemetryAssetId;
  cursor.showCursor = layer.cursor->showCursor;
  cursor.clicksEnabled = layer.cursor->clicksEnabled;
  cursor.cursorStyle = layer.cursor->style;
  cursor.cursorScale = layer.cursor->scale;
  cursor.motionBlur = layer.cursor->motionBlur;
  cursor.clickStyle = layer.cursor->clickStyle;
  return cursor;
}

// Each auxiliary source a clip stands for is drawn on its own side of the
// primary layer: the background video below it, a webcam above. A source
// active at the scene time must be in the scene.
Status check_auxiliary_layer_order(const std::vector<StyledLayer>& layers, std::size_t primary,
                                   const std::vector<AuxiliarySource>& sources, std::uint64_t scene_time_us) {
  for (const AuxiliarySource& source : sources) {
    // A background looping over the whole sequence without a clip has no layer in the scene to
    // look for.
    if (!source.fromClip) continue;
    const auto found = std::find_if(layers.begin(), layers.end(), [&](const StyledLayer& l) {
      return l.clipId == source.clipId && l.assetId == source.assetId;
    });
    if (found == layers.end()) {
      // Absence is a fault only while the source is playing: a webcam that starts after the scene
      // time is rightly missing from the scene.
      if (auxiliary_source_time(source, scene_time_us)) return route_refusal("D3D11 auxiliary FrameScene layer is missing");
      continue;
    }
    const auto index = static_cast<std::size_t>(found - layers.begin());
    // A lower index is drawn further down. With the primary at index 1, the background has to be
    // at 0 and a webcam at 2 or above; an index equal to the primary's is refused for both.
    if (source.background ? index >= primary : index <= primary)
      return route_refusal("D3D11 auxiliary layer order differs from the proven GPU chain");
  }
  return {};
}

// Steps after the single primary clip P is known.
Result<CompositorExportPlan> build_single_plan(const json::Value& document, std::string_view sequence_id,
                                          const json::Value& sequence, const ClipLists& lists,
                                          std::vector<ImageOverlay> overlays, std::map<std::string, float> blend_modes) {
  // build_export_plan has already made sure that there is exactly one primary clip, a written
  // duration and a track list, so the dereferences here and further on rely on its checks.
  const json::Value& primary = *lists.primary.front();
  const std::uint64_t duration = *lenient_written_duration_us(sequence);
  CompositorExportPlan plan;
  plan.blendModes = std::move(blend_modes);
  plan.imageOverlays = std::move(overlays);
  // The sources have to come first: the clip count, the background flag, the audio exclusion and
  // the layer order check below all read them.
  VX_ASSIGN_OR_RETURN(plan.auxiliarySources, plan_internal::build_auxiliary_sources(document, lists));
  VX_TRY(check_auxiliary_sources(plan.auxiliarySources, lists.visual, duration));
  VX_ASSIGN_OR_RETURN(std::uint64_t owners, count_image_background_owners(document, primary, lists.visual));
  const auto equal_to_primary = static_cast<std::uint64_t>(
      std::count_if(lists.visual.begin(), lists.visual.end(), [&](const json::Value* c) { return *c == primary; }));
  const auto from_clips = static_cast<std::uint64_t>(std::count_if(
      plan.auxiliarySources.begin(), plan.auxiliarySources.end(), [](const AuxiliarySource& s) { return s.fromClip; }));
  // Every visual clip has to be accounted for. With a primary, a webcam, an image background's
  // clip and one image overlay the sum is 1 + 1 + 1 + 1 = 4, so a fifth visual clip of no known
  // role makes the totals differ and refuses the build.
  if (from_clips + equal_to_primary + owners + plan.imageOverlays.size() != lists.visual.size())
    return route_refusal("D3D11 v1 contains an unsupported visual layer", RefusedThing::Layers);
  VX_ASSIGN_OR_RETURN(ClipTiming timing, check_visual_clip_timing(primary, duration));
  plan.primaryStartUs = timing.startUs;
  plan.primaryDurationUs = timing.durationUs;
  // An image background is admitted once its picture is resolved.
  VX_ASSIGN_OR_RETURN(plan.staticImageBackground, resolve_static_image_background(document, primary));
  const bool video_background = std::any_of(plan.auxiliarySources.begin(), plan.auxiliarySources.end(),
                                            [](const AuxiliarySource& s) { return s.background; });
  // Both kinds of background must be known by now, since which effects the primary may carry is
  // judged with them.
  VX_TRY(check_frame_scene_effects(primary, plan.staticImageBackground.has_value(), video_background));
  VX_TRY(check_static_transform_and_crop(primary));
  const std::optional<std::string> asset_id = lenient_clip_asset_id(primary);
  if (!asset_id) return route_refusal("D3D11 v1 visual clip has no asset");
  plan.primaryAssetId = *asset_id;
  plan.primaryClipId = lenient_id(primary);
  // The ordinal is looked up by `plan.primaryClipId`, so the id is assigned first.
  plan.primaryClipOrdinal = clip_ordinal(document, *lenient_track_ids(sequence), plan.primaryClipId);
  VX_TRY(read_primary_asset(document, plan));
  VX_TRY(read_audio_inputs(document, lists, duration, plan.auxiliarySources, plan));
  // Scenes are evaluated from this typed copy, without the clips of hidden webcams, so they match
  // `lists.visual` and not `all_visual`. The raw document is still used for reading assets.
  VX_ASSIGN_OR_RETURN(plan.document, plan_internal::typed_document(
                                         plan_internal::clone_document_without_hidden_webcams(document),
                                         "D3D11 FrameScene document is invalid: "));
  // The primary clip and its sequence as the typed view holds them; the
  // view was read from this value, so both read.
  auto typed_primary = read_record<Clip>(primary);
  if (!typed_primary.ok()) return route_refusal("D3D11 FrameScene document is invalid: " + typed_primary.error().message);
  const auto found_sequence = plan.document.sequences.find(std::string(sequence_id));
  if (found_sequence == plan.document.sequences.end()) return route_refusal("D3D11 v1 sequence is missing");
  // This refers into `plan.document`, which must not be replaced before the background colour and
  // canvas size are read from it below.
  const Sequence& typed_sequence = found_sequence->second;
  plan.primaryHasZoom = clip_has_effect(*typed_primary, "zoom");
  plan.primaryHasAnimatedCrop = clip_keys_crop(*typed_primary);
  // The scene evaluator takes a signed time, so a start beyond INT64_MAX is capped instead of
  // turning negative.
  const auto initial_time = static_cast<std::int64_t>(std::min<std::uint64_t>(plan.primaryStartUs, INT64_MAX));
  auto scene = evaluate_sequence_scene(plan.document, sequence_id, initial_time, "export");
  if (!scene.ok()) return route_refusal("evaluate initial D3D11 FrameScene: " + scene.error().message);
  // The primary's place is that of the first layer, in scene order, showing its asset. The same
  // layer supplies the cursor settings, so they are the ones in force when the primary starts.
  const auto layer = std::find_if(scene->layers.begin(), scene->layers.end(),
                                  [&](const StyledLayer& l) { return l.assetId == plan.primaryAssetId; });
  if (layer == scene->layers.end()) return route_refusal("D3D11 FrameScene primary visual layer is missing");
  VX_TRY(check_auxiliary_layer_order(scene->layers, static_cast<std::size_t>(layer - scene->layers.begin()),
                                     plan.auxiliarySources, plan.primaryStartUs));
  VX_ASSIGN_OR_RETURN(plan.cursorTelemetry, load_cursor_telemetry(plan.document, cursor_primitive(*layer)));
  // Without overlays the second copy of the document is spared and the field keeps its default.
  if (!plan.imageOverlays.empty()) plan.overlayDocument = plan.document;
  VX_ASSIGN_OR_RETURN(plan.backgroundColor, parse_hex_color(typed_sequence.background));
  plan.sequenceId = std::string(sequence_id);
  VX_ASSIGN_OR_RETURN(plan.captionRasters, validate_caption_rasters(document));
  plan.hasSourceFilters = clip_has_filter_effects(primary);
  auto filters = collect_source_filters(primary);
  if (!filters.ok()) return route_refusal(filters.error().message);
  plan.sourceFilters = std::move(filters).value();
  auto adjustment = collect_color_adjustment(primary);
  if (!adjustment.ok()) return route_refusal(adjustment.error().message);
  plan.colorAdjustment = std::move(adjustment).value();
  plan.hasPersonMatte = clip_has_person_matte(primary);
  // The matte's asset is looked up in the typed view, so `plan.document` has to be filled by this
  // point.
  VX_ASSIGN_OR_RETURN(plan.personMatte, plan_person_matte(document, plan.document, primary));
  plan.canvasWidth = typed_sequence.width;
  plan.canvasHeight = typed_sequence.height;
  plan.sequenceDurationUs = duration;
  // The last microsecond the primary covers: a start of 1000000 and a duration of 2000000 give
  // 2999999. The floor of 1 keeps a sum of 0 from wrapping when 1 is taken off, and the saturating
  // sum can't overflow.
  const std::uint64_t last = std::max<std::uint64_t>(saturating_add(plan.primaryStartUs, plan.primaryDurationUs), 1) - 1;
  // These probes read the plan itself, so they stay after every field is set. Both ends of the
  // primary's span are tried, and a failure at either refuses the export.
  VX_TRY(plan_internal::probe_frame_scene(plan, plan.primaryStartUs));
  VX_TRY(plan_internal::probe_frame_scene(plan, last));
  return plan;
}

}  // namespace

// Works on a full copy, so the addresses kept in ClipLists still point at unchanged clips of the
// caller's document.
json::Value plan_internal::clone_document_without_hidden_webcams(const json::Value& document) {
  json::Value copy = document;
  for (const EditableTrack& track : editable_tracks(copy).value_or(std::vector<EditableTrack>{})) {
    // The filter works on a vector of clips, so the JSON array is unpacked into one and written
    // back afterwards.
    std::vector<json::Value> clips = track.clips->get<std::vector<json::Value>>();
    retain_clips_without_hidden_webcam(clips);
    *track.clips = std::move(clips);
  }
  return copy;
}

// `wrapper` is put in front of the parser's message, so each caller can say which document failed.
Result<Document> plan_internal::typed_document(const json::Value& document, std::string_view wrapper) {
  auto typed = document_from_value(document);
  if (!typed.ok()) return route_refusal(std::string(wrapper) + typed.error().message);
  return std::move(typed).value();
}

Result<CompositorExportPlan> build_export_plan(const json::Value& document, std::string_view sequence_id) {
  const json::Value* sequence = lenient_sequence(document, sequence_id);
  if (sequence == nullptr) return route_refusal("D3D11 v1 sequence is missing");
  // Blend modes are checked before duration, size and tracks, so their refusal is named first when
  // a document fails several checks.
  VX_ASSIGN_OR_RETURN(auto blend_modes, blend_pass(document));
  // The sizes as written, unclamped, so one beyond the picture's range is
  // refused rather than read as the greatest.
  const SequenceSettings settings = lenient_sequence_settings(*sequence);
  const std::optional<std::uint64_t> duration = lenient_written_duration_us(*sequence);
  // Later steps dereference the duration without testing it, which this line allows.
  if (!duration || *duration == 0) return route_refusal("D3D11 v1 sequence duration is invalid");
  if (!fits_u32(settings.width)) return route_refusal("D3D11 v1 sequence width is invalid");
  if (!fits_u32(settings.height)) return route_refusal("D3D11 v1 sequence height is invalid");
  const json::Value* track_ids = lenient_track_ids(*sequence);
  if (track_ids == nullptr || !track_ids->is_array()) return route_refusal("D3D11 v1 sequence track order is invalid");
  ClipLists lists;
  // build_auxiliary_sources takes its sequence duration from the lists, so it is stored before
  // they are passed on.
  lists.sequence_duration = duration;
  VX_TRY(classify_tracks(document, *track_ids, lists));
  VX_ASSIGN_OR_RETURN(auto overlays, collect_image_overlays(document, *sequence, lists.visual, lists.primary, *duration));
  // Runs before the test for a missing primary, so a sequence of images with a source filter is
  // refused for the filter and not for its lack of video.
  VX_TRY(layer_restrictions(lists));
  if (lists.primary.empty()) return route_refusal("D3D11 v1 visual clip is missing");
  if (lists.primary.size() > 1)
    return plan_internal::build_segmented_plan(document, sequence_id, lists, overlays, *duration);
  return build_single_plan(document, sequence_id, *sequence, lists, std::move(overlays), std::move(blend_modes));
}

}  // namespace vexlo::nle::export_render
