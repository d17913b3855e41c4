// The track and clip walk: which clips take part, their values and inputs,
// and the hand-off to the clip chains.
#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

#include "effect_views.h"
#include "plan_steps.h"
#include "vexlo/nle/document/capture_marks.h"
#include "vexlo/nle/document/time_math.h"
#include "vexlo/nle/export/plan/capture_content.h"
#include "vexlo/nle/export/plan/clip_audio.h"
#include "vexlo/nle/export/plan/export_inputs.h"
#include "vexlo/nle/export/plan/export_text.h"
#include "vexlo/nle/export/plan/source_filters.h"

namespace vexlo::nle::export_plan::plan_detail {
namespace {

// A track's values under the id the sequence lists it by.
TrackValues read_track(const std::string& id, const Track& settings) {
  TrackValues t;
  t.id = id;
  t.kind = settings.kind;
  t.visible = settings.visible;
  t.muted = settings.muted;
  t.solo = settings.solo;
  t.overlay = t.kind == "overlay" && t.visible;
  return t;
}

// Last listed first: every picture covers what was laid before it, so the
// first track of `trackIds` ends on top. Solo rule and caption/telemetry
// tracks applied.
void for_each_taking_part_track(const ExportValues& v,
                                const std::function<bool(const TrackValues&, const ListedTrack&)>& visit) {
  const json::Value& ids = *lenient_track_ids(*v.sequence);
  for (auto it = ids.rbegin(); it != ids.rend(); ++it) {
    const std::optional<ListedTrack> track = lenient_listed_track(*v.document, *it);
    if (!track) continue;
    const TrackValues values = read_track(it->get_ref<const std::string&>(), track->settings);
    if (!passes_solo(track->settings, v.any_solo)) continue;
    if (values.kind == "caption" || values.kind == "telemetry") continue;
    if (!visit(values, *track)) return;
  }
}

bool draws_video(const TrackValues& t) { return (t.visible && t.kind == "video") || t.overlay; }

std::optional<std::string> video_background_id(const ExportValues& v) {
  return v.presentation_background ? video_background_asset(*v.presentation_background) : std::nullopt;
}

// Whether a clip lies wholly outside the times a preview's run wants: its
// layers are drawn between its start and end alone (each begins a
// millisecond early, and the frame at its end still shows it), so two
// frames to spare on either side keep every one it draws there.
bool outside_read(const ExportValues& v, std::uint64_t start, std::uint64_t duration) {
  if (v.read_until_us == 0) return false;
  const std::uint64_t spare = 2 * v.rate_denominator * 1'000'000 / std::max<std::uint64_t>(v.rate_numerator, 1);
  constexpr std::uint64_t kMost = std::numeric_limits<std::uint64_t>::max();
  const std::uint64_t end = start > kMost - duration ? kMost : start + duration;
  return start > v.read_until_us + spare || (v.read_from_us > spare && end < v.read_from_us - spare);
}

// Clips that never reach the graph, whichever chain they would take.
bool skipped_clip(const ExportValues& v, const TrackValues& t, const json::Value& clip, const std::string& asset_id) {
  const std::optional<std::string> background_asset = video_background_id(v);
  if (background_asset && *background_asset == asset_id &&
      (has_media_loop_effect(clip_effect_values(clip)) || t.kind == "audio"))
    return true;
  const std::uint64_t start = lenient_start_us(clip);
  const std::uint64_t duration = lenient_duration_us(clip);
  return duration == 0 || start >= v.sequence_duration_us || outside_read(v, start, duration);
}

ClipValues read_clip(const ExportValues& v, const json::Value& clip, std::string asset_id) {
  ClipValues c;
  c.clip = &clip;
  c.asset_id = std::move(asset_id);
  const json::Value* asset_value = v.document != nullptr ? lenient_asset_value(*v.document, c.asset_id) : nullptr;
  const Asset asset = asset_value != nullptr ? lenient_asset(*asset_value) : Asset{};
  c.asset_width = asset.width.value_or(0);
  c.asset_height = asset.height.value_or(0);
  if (c.asset_width == 0) c.asset_width = v.sequence_width;
  if (c.asset_height == 0) c.asset_height = v.sequence_height;
  const ClipTiming timing = lenient_clip_timing(clip);
  c.timeline_start_us = timing.timelineStartUs;
  c.duration_us = timing.durationUs;
  const CaptureMarks marks = lenient_capture_marks(clip);
  c.effect_origin_us = marks.effectStartUs.value_or(c.timeline_start_us);
  c.effect_duration_us = marks.originalDurationUs.value_or(c.duration_us);
  c.capture_content = clip_capture_content_rect(clip);
  c.source_start_us = timing.sourceStartUs;
  c.source_duration_us = timing.sourceDurationUs.value_or(c.duration_us);
  c.speed = timing.speed.value_or(1.0);
  c.media_loop = has_media_loop_effect(clip_effect_values(clip));
  c.clip_speed = std::clamp(c.speed, 0.05, 16.0);
  c.effective_video_speed = c.media_loop ? 1.0 : c.clip_speed;
  c.trim_length_us = c.media_loop ? c.duration_us : c.source_duration_us;
  if (const std::optional<std::string> kind = asset_value != nullptr ? lenient_asset_kind(*asset_value) : std::nullopt)
    c.asset_kind = *kind;
  c.background = read_background_effect(clip);
  c.start_text = seconds_text(c.timeline_start_us);
  const std::uint64_t end = std::min(saturating_add(c.timeline_start_us, c.duration_us), v.sequence_duration_us);
  c.end_text = seconds_text(end);
  return c;
}

// Frames of the footage kept before the first picture wanted, so that the
// frame it shows is among those read whatever the clip's speed: the one it
// shows is found by the time's own frame, rounded down, and one more covers
// the rounding of the rate filter. Each frame kept is drawn at the source's
// size through the clip's filters, a tenth of a second or more a frame.
constexpr std::uint64_t kFramesReadBefore = 1;

// Where a clip's footage read starts when only pictures from
// `v.read_from_us` on are wanted: on one of the source's own frames, so
// the frames read land on the timeline where the whole read puts them.
// Footage whose frames are not on a steady grid, looped footage, a person
// matte's (whose mask pairs with it by time) and still images are read
// whole.
void read_ahead(const ExportValues& v, const TrackValues& t, ClipValues& c) {
  if (v.read_from_us <= c.timeline_start_us || !draws_video(t) || c.asset_kind == "image" || c.media_loop) return;
  const json::Value* asset = v.document != nullptr ? lenient_asset_value(*v.document, c.asset_id) : nullptr;
  const AssetMedia media = asset != nullptr ? lenient_asset_media(*asset) : AssetMedia{};
  const std::uint64_t num = media.rateNumerator, den = media.rateDenominator;
  if (num == 0 || den == 0 || media.variableFrameRate) return;
  if (auto matte = read_person_matte_settings(*c.clip); !matte.ok() || *matte) return;
  using Wide = unsigned __int128;
  const Wide per_second = Wide(den) * 1'000'000u;
  // The first frame of the whole read (a start a microsecond past a frame,
  // as the page rounds a frame's time up, still reads that frame), and the
  // one the wanted time shows.
  const std::uint64_t from = c.source_start_us > 0 ? c.source_start_us - 1 : 0;
  const std::uint64_t first = std::uint64_t((Wide(from) * num + per_second - 1) / per_second);
  const double wanted_us = double(c.source_start_us) +
                           double(std::min(v.read_from_us, c.timeline_start_us + c.duration_us) - c.timeline_start_us) *
                               c.effective_video_speed;
  const std::uint64_t wanted = std::uint64_t(wanted_us * double(num) / double(per_second));
  const std::uint64_t last = std::uint64_t(Wide(c.source_start_us + c.source_duration_us) * num / per_second);
  std::uint64_t skip = wanted > first + kFramesReadBefore ? wanted - first - kFramesReadBefore : 0;
  skip = std::min(skip, last > first + kFramesReadBefore ? last - first - kFramesReadBefore : 0);
  if (skip == 0) return;
  const std::uint64_t seek_us = std::uint64_t(Wide(first + skip) * per_second / num);
  if (seek_us <= c.source_start_us || seek_us >= c.source_start_us + c.source_duration_us) return;
  c.skipped_source_us = seek_us - c.source_start_us;
  // Rounded up: a time a fraction of a microsecond early would be cut to
  // the frame before by a filter counting whole frames.
  const double placed = double(skip) * double(per_second) / double(num) / c.effective_video_speed;
  const std::uint64_t placed_us = c.timeline_start_us + std::uint64_t(std::ceil(placed));
  c.placement_text = seconds_text(placed_us);
  c.placement_us = placed_us;
  // A zoompan after the rate filter counts its frames from the whole read's
  // first, which it puts at the start's whole frame (the frame before the
  // first shown, for a start between frames); a later first read keeps that
  // count, the rate filter giving its first frame at the sequence's frame
  // after the landing less the retime's millisecond.
  const Wide second = Wide(v.rate_denominator) * 1'000'000u;
  const auto frame_up = [&](std::uint64_t us) { return std::uint64_t((Wide(us) * v.rate_numerator + second - 1) / second); };
  const std::uint64_t start = c.timeline_start_us;
  const std::uint64_t counted = std::uint64_t(Wide(start) * v.rate_numerator / second) + frame_up(placed_us - 1000) -
                                (start >= 1000 ? frame_up(start - 1000) : 0);
  c.framed_placement_text = seconds_text(std::uint64_t((Wide(counted) * second + v.rate_numerator - 1) / v.rate_numerator));
}

void add_inputs(const ExportValues& v, const TrackValues& t, ClipValues& c, PlanGraph& graph) {
  read_ahead(v, t, c);
  const std::string seek = seconds_text(c.source_start_us + c.skipped_source_us);
  const std::string length = seconds_text(c.source_duration_us - c.skipped_source_us);
  const std::vector<std::string> decoder = vp9_alpha_decoder_args(*v.document, c.asset_id);
  c.input_index = graph.input_counter++;
  if (c.asset_kind == "image") {
    append_all(graph.input_args, {"-loop", "1", "-framerate", v.frame_rate_text, "-t", seconds_text(c.duration_us)});
  } else if (t.kind == "audio") {
    // Only a sound track's clips are heard, and nothing else reads them.
    append_all(graph.input_args, sound_input_arguments(c));
    append_all(graph.input_args, decoder);
  } else if (c.media_loop) {
    append_all(graph.input_args, {"-stream_loop", "-1", "-ss", seconds_text(c.source_start_us), "-t",
                              seconds_text(c.duration_us)});
    append_all(graph.input_args, decoder);
  } else {
    append_all(graph.input_args, {"-ss", seek, "-t", length});
    append_all(graph.input_args, decoder);
  }
  append_all(graph.input_args, file_input_arguments(c.asset_path));
  const bool frame_background = t.visible && (t.kind == "video" || t.kind == "overlay") && c.asset_kind != "image" &&
                                c.background && c.background->backgroundType == "blur";
  if (!frame_background) return;
  // The blurred frame behind the card is a second read of the same media;
  // it never loops, even for a looped clip.
  c.frame_background_input = graph.input_counter++;
  append_all(graph.input_args, {"-ss", seek, "-t", length});
  append_all(graph.input_args, decoder);
  append_all(graph.input_args, file_input_arguments(c.asset_path));
}

Status hand_off(const ExportValues& v, const TrackValues& t, const ClipValues& c, PlanGraph& graph,
                ClipChainBuilder& chains) {
  if (t.kind == "audio") {
    if (t.muted || lenient_audio_settings(*c.clip).muted) return {};
    return chains.audio_chain(v, t, c, graph);
  }
  if (!draws_video(t)) return {};
  VX_ASSIGN_OR_RETURN(std::optional<ClipPicture> picture, chains.video_chain(v, t, c, graph));
  if (!picture) return {};
  return close_clip_layer(v, c, *picture, graph);
}

Status walk_clip(const ExportValues& v, const TrackValues& t, const json::Value& clip, PlanGraph& graph,
                 ClipChainBuilder& chains) {
  if (t.kind == "overlay" && has_text_overlay_effect(clip_effect_values(clip))) {
    VX_ASSIGN_OR_RETURN(std::optional<std::string> blend, clip_blend_mode(clip));
    if (!blend) return {};
    return plan_error("Compatible export does not blend text overlays");
  }
  const std::optional<std::string> asset_id = lenient_clip_asset_id(clip);
  if (!asset_id) return plan_error("Export clip has no asset");
  if (skipped_clip(v, t, clip, *asset_id)) return {};
  ClipValues c = read_clip(v, clip, *asset_id);
  VX_ASSIGN_OR_RETURN(c.asset_path, resolve_export_asset_path(*v.document, c.asset_id));
  add_inputs(v, t, c, graph);
  return hand_off(v, t, c, graph, chains);
}

}  // namespace

Status walk_tracks(const ExportValues& v, PlanGraph& graph, ClipChainBuilder& chains) {
  Status status;
  for_each_taking_part_track(v, [&](const TrackValues& t, const ListedTrack& track) {
    const json::Value* clips = track.clips;
    if (clips == nullptr) {
      status = plan_error("Export track " + t.id + " clips are invalid");
      return false;
    }
    for (const json::Value& clip : *clips) {
      status = walk_clip(v, t, clip, graph, chains);
      if (!status.ok()) return false;
    }
    return true;
  });
  return status;
}

std::uint64_t count_liquid_glass_clips(const ExportValues& v) {
  std::uint64_t count = 0;
  for_each_taking_part_track(v, [&](const TrackValues& t, const ListedTrack& track) {
    const json::Value* clips = track.clips;
    if (clips == nullptr) return true;
    for (const json::Value& clip : *clips) count += clip_takes_liquid_glass_branch(v, t, clip) ? 1 : 0;
    return true;
  });
  return count;
}

}  // namespace vexlo::nle

namespace vexlo::nle::export_plan {

bool clip_takes_liquid_glass_branch(const ExportValues& v, const TrackValues& t, const json::Value& clip) {
  using namespace plan_detail;
  if (!draws_video(t)) return false;
  if (t.kind == "overlay" && has_text_overlay_effect(clip_effect_values(clip))) return false;
  const std::optional<std::string> asset_id = lenient_clip_asset_id(clip);
  if (!asset_id || skipped_clip(v, t, clip, *asset_id)) return false;
  // A webcam clip gets no border at all (and a hidden one no picture).
  if (read_webcam_effect(clip)) return false;
  const std::optional<BackgroundEffect> b = read_background_effect(clip);
  return b && b->borderEnabled && b->borderWidth > 0 && is_soft_border_style(b->borderStyle);
}

}  // namespace vexlo::nle::export_plan
