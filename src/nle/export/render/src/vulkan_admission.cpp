/*
 * Decides whether a sequence is plain enough for the Vulkan v1 export route and, if so, returns
 * the path and timing of the one clip to export. A first pass over the tracks gathers reasons for
 * refusal instead of stopping at the first, so the caller sees them together in one message. Only
 * when that list is empty does a second pass find the clip and check its asset and file, and that
 * pass stops at its first failure. Both read the JSON document through the lenient readers.
 */
#include "vexlo/nle/export/render/vulkan_admission.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <vector>

#include "route_numbers.h"
#include "vexlo/nle/document/lenient_records.h"
#include "vexlo/nle/document/lenient_route_records.h"
#include "vexlo/nle/document/route_rules.h"
#include "vexlo/nle/export/render/export_plan.h"
#include "vexlo/nle/packages/editor_rules.h"

namespace vexlo::nle::export_render {

using vexlo::nle::packages::asset_has_alpha;
using namespace route_numbers;

namespace {

// Only a value written away from the identity moves the clip: one left out
// is the identity.
bool off_identity(std::initializer_list<std::pair<std::optional<double>, double>> values) {
  for (const auto& [v, identity] : values)
    if (v && !within(*v, identity)) return true;
  return false;
}

// Infinity and NaN are never a unit value, so a speed or opacity holding one is refused.
bool unit(double v) { return std::isfinite(v) && within(v, 1); }

// Positions, rotation and crop edges rest at 0, scales at 1 and anchors at 0.5, the middle.
// However many values are off, the transform and the crop add one reason each.
void check_placement(const json::Value& clip, std::vector<std::string>& reasons) {
  const WrittenTransform t = lenient_written_transform(clip);
  if (off_identity({{t.positionX, 0}, {t.positionY, 0}, {t.scaleX, 1}, {t.scaleY, 1}, {t.rotation, 0},
                    {t.anchorX, 0.5}, {t.anchorY, 0.5}}))
    reasons.emplace_back("clip transform is not implemented by Vulkan v1");
  const WrittenCrop c = lenient_written_crop(clip);
  if (off_identity({{c.top, 0}, {c.right, 0}, {c.bottom, 0}, {c.left, 0}}))
    reasons.emplace_back("clip crop is not implemented by Vulkan v1");
}

// Called for enabled clips on visible tracks other than audio. Placement and duration rules, and
// the visual count, apply to video tracks alone; effects, alpha, speed, opacity and transitions
// are checked for the other kinds too.
void check_clip(const json::Value& document, const json::Value& clip, bool video_track,
                std::optional<std::uint64_t> sequence_duration, std::vector<std::string>& reasons,
                std::size_t& visual_count) {
  // Only the effects are filled in and the other fields keep their defaults, so the checks further
  // down read the JSON clip instead.
  Clip typed;
  typed.effects = lenient_clip_effects(clip);
  if (clip_has_filtering(typed)) reasons.emplace_back("source filtering requires the Compatible compositor");
  if (clip_has_person_matte(typed)) reasons.emplace_back("a person matte is not implemented by Vulkan v1");
  // A missing asset id or asset adds no reason here; for the visual clip resolve_primary refuses
  // it later.
  if (const std::optional<std::string> asset_id = lenient_clip_asset_id(clip))
    if (const json::Value* asset = lenient_asset_value(document, *asset_id); asset && asset_has_alpha(*asset))
      reasons.emplace_back("transparent (alpha) video is not implemented by Vulkan v1");
  if (video_track) {
    ++visual_count;
    const vexlo::nle::ClipTiming timing = lenient_clip_timing(clip);
    if (timing.timelineStartUs != 0) reasons.emplace_back("gapped visual clips are not implemented by Vulkan v1");
    const std::uint64_t c = timing.durationUs;
    // The clip has to fill the sequence: 4,000,000 against a written sequence duration of
    // 5,000,000 is refused. With no sequence duration written, any length but zero passes.
    if (c == 0 || (sequence_duration && *sequence_duration != c))
      reasons.emplace_back("sequence and clip durations differ in Vulkan v1");
    // A source duration that is absent or 0 is not compared.
    if (timing.sourceDurationUs && *timing.sourceDurationUs != 0 && *timing.sourceDurationUs != c)
      reasons.emplace_back("source and timeline durations differ in Vulkan v1");
    check_placement(clip, reasons);
  }
  if (!unit(lenient_written_speed(clip).value_or(1)))
    reasons.emplace_back("retimed visual clips are not implemented by Vulkan v1");
  if (!unit(lenient_written_opacity(clip).value_or(1))) reasons.emplace_back("clip opacity is not implemented by Vulkan v1");
  // The kind is part of the text, so effects of different kinds are reported separately while
  // repeats of one kind merge when the list is deduplicated.
  for (const Effect& e : typed.effects)
    if (e.enabled) reasons.push_back("effect " + e.kind + " requires the FrameScene GPU compositor");
  if (has_written_transition(clip, ClipEnd::In) || has_written_transition(clip, ClipEnd::Out))
    reasons.emplace_back("visual transitions are not implemented by Vulkan v1");
}

// Takes the first enabled clip on a visible video track. The caller has by then refused any visual
// count other than one, so there is no choice to make between clips.
Result<VulkanPrimaryClip> resolve_primary(const json::Value& document, const json::Value& track_ids) {
  const auto refuse = [](const char* text) { return make_error(kExportRouteRefused, text); };
  for (const ListedTrack& track : lenient_listed_tracks(document, &track_ids)) {
    if (track.settings.kind != "video" || !track.settings.visible || track.clips == nullptr) continue;
    for (const json::Value& clip : *track.clips) {
      if (!lenient_clip_enabled(clip)) continue;
      const std::optional<std::string> asset_id = lenient_clip_asset_id(clip);
      if (!asset_id) return refuse("Vulkan v1 visual clip has no asset");
      const json::Value* value = lenient_asset_value(document, *asset_id);
      if (value == nullptr) return refuse("Vulkan v1 visual asset is missing");
      const Asset asset = lenient_route_asset(*value);
      if (asset.kind != "video") return refuse("Vulkan v1 supports a decodable video asset only");
      if (!asset.path) return refuse("Vulkan v1 visual asset has no path");
      std::error_code ec;
      // The error_code overload does not throw; a path that cannot be queried gives false and
      // counts as offline.
      if (!std::filesystem::exists(*asset.path, ec)) return refuse("Vulkan v1 visual asset is offline");
      const vexlo::nle::ClipTiming timing = lenient_clip_timing(clip);
      return VulkanPrimaryClip{*asset.path, timing.sourceStartUs, timing.durationUs};
    }
  }
  return refuse("Vulkan v1 visual clip is missing");
}

// An audio track sounds when it is not muted and one of its clips plays
// unmuted.
bool audible(const ListedTrack& track) {
  if (track.settings.muted || track.clips == nullptr) return false;
  return std::any_of(track.clips->begin(), track.clips->end(), [](const json::Value& c) {
    return lenient_clip_enabled(c) && !lenient_audio_settings(c).muted;
  });
}

}  // namespace

Result<VulkanPrimaryClip> check_vulkan_v1_admission(const json::Value& document, std::string_view sequence_id) {
  const json::Value* sequence = lenient_sequence(document, sequence_id);
  const json::Value* track_ids = sequence != nullptr ? lenient_track_ids(*sequence) : nullptr;
  // A sequence that was not found also ends here, since its track list stays null.
  if (track_ids == nullptr || !track_ids->is_array())
    return make_error(kExportRouteRefused, "sequence track order is invalid");
  std::vector<std::string> reasons;
  // A background left out passes, and letter case is ignored, so "Black" is accepted like
  // "#000000".
  if (const std::optional<std::string> background = lenient_sequence_settings(*sequence).background) {
    std::string lower = *background;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    if (lower != "#000000" && lower != "black") reasons.emplace_back("sequence background is not implemented by Vulkan v1");
  }
  const std::optional<std::uint64_t> duration = lenient_written_duration_us(*sequence);
  if (has_solo_track(settings_of(lenient_listed_tracks(document, track_ids))))
    reasons.emplace_back("solo track selection is not implemented by Vulkan v1");
  std::size_t visual_count = 0;
  for (const json::Value& entry : *track_ids) {
    // Entries that are not strings are skipped without a reason, whereas an id with no matching
    // track is reported.
    if (!entry.is_string()) continue;
    const std::optional<ListedTrack> track = lenient_listed_track(document, entry);
    if (!track) {
      reasons.push_back("track " + entry.get<std::string>() + " is missing");
      continue;
    }
    const std::string& kind = track->settings.kind;
    // Judged before visibility, so a hidden track of an unsupported kind still refuses the
    // sequence.
    if (kind != "video" && kind != "audio" && kind != "telemetry")
      reasons.push_back("track kind " + kind + " is not implemented by Vulkan v1");
    // Audio tracks leave the loop here whether audible or not: their clips never reach check_clip
    // or add to the visual count. Visibility plays no part, so a hidden track that sounds is still
    // refused.
    if (kind == "audio") {
      if (audible(*track)) reasons.emplace_back("separate audio clips require the exact CPU audio mixer");
      continue;
    }
    if (!track->settings.visible || track->clips == nullptr) continue;
    for (const json::Value& clip : *track->clips)
      if (lenient_clip_enabled(clip)) check_clip(document, clip, kind == "video", duration, reasons, visual_count);
  }
  // Disabled clips and clips on hidden tracks were not counted. Two clips played back to back give
  // 2 and are refused, as is an empty sequence with 0.
  if (visual_count != 1)
    reasons.push_back("Vulkan v1 requires exactly one visual clip, found " + std::to_string(visual_count));
  if (!reasons.empty()) {
    // std::unique drops only neighbouring duplicates, so the sort has to come first; it also makes
    // the message independent of track order.
    std::sort(reasons.begin(), reasons.end());
    reasons.erase(std::unique(reasons.begin(), reasons.end()), reasons.end());
    std::string text;
    for (const std::string& r : reasons) text += (text.empty() ? "" : "; ") + r;
    return make_error(kExportRouteRefused, text);
  }
  return resolve_primary(document, *track_ids);
}

}  // namespace vexlo::nle::export_render
