#include "vexlo/nle/export/render/vulkan_admission.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <vector>

#include "json_read.h"
#include "vexlo/nle/export/render/effect_model.h"
#include "vexlo/nle/export/render/export_plan.h"

namespace vexlo::nle::export_render {

using namespace jsonread;

namespace {

bool may_have_alpha(const json::Value* asset) {
  if (asset == nullptr || text_is(member(asset, "kind"), "image")) return false;
  return is_true(member(asset, "hasAlpha")) || !missing_or_null(member(asset, "motion"));
}

bool off_identity(const json::Value* object, std::initializer_list<std::pair<const char*, double>> identities) {
  for (const auto& [key, identity] : identities) {
    const auto v = as_number(member(object, key));
    if (v && !within(*v, identity)) return true;
  }
  return false;
}

bool unit_or_absent(const json::Value* value) {
  const double v = number_or(value, 1);
  return std::isfinite(v) && within(v, 1);
}

void check_clip(const json::Value& document, const json::Value& clip, bool video_track,
                std::optional<std::uint64_t> sequence_duration, std::vector<std::string>& reasons,
                std::size_t& visual_count) {
  if (clip_has_filter_effects(clip)) reasons.emplace_back("source filtering requires the Compatible compositor");
  const json::Value& effects = array_or_empty(member(clip, "effects"));
  if (std::any_of(effects.begin(), effects.end(), [](const json::Value& e) { return is_person_matte_effect(e); }))
    reasons.emplace_back("a person matte is not implemented by Vulkan v1");
  if (const std::string* asset = as_text(member(clip, "assetId")); asset && may_have_alpha(path(&document, "assets", *asset)))
    reasons.emplace_back("transparent (alpha) video is not implemented by Vulkan v1");
  if (video_track) {
    ++visual_count;
    if (const auto start = as_unsigned(member(clip, "timelineStartUs")); start && *start != 0)
      reasons.emplace_back("gapped visual clips are not implemented by Vulkan v1");
    const std::uint64_t c = as_unsigned(member(clip, "durationUs")).value_or(0);
    if (c == 0 || (sequence_duration && *sequence_duration != c))
      reasons.emplace_back("sequence and clip durations differ in Vulkan v1");
    if (const auto source = as_unsigned(member(clip, "sourceDurationUs")); source && *source != 0 && *source != c)
      reasons.emplace_back("source and timeline durations differ in Vulkan v1");
    if (off_identity(member(clip, "transform"), {{"positionX", 0}, {"positionY", 0}, {"scaleX", 1}, {"scaleY", 1},
                                                 {"rotation", 0}, {"anchorX", 0.5}, {"anchorY", 0.5}}))
      reasons.emplace_back("clip transform is not implemented by Vulkan v1");
    if (off_identity(member(clip, "crop"), {{"top", 0}, {"right", 0}, {"bottom", 0}, {"left", 0}}))
      reasons.emplace_back("clip crop is not implemented by Vulkan v1");
  }
  if (!unit_or_absent(member(clip, "speed"))) reasons.emplace_back("retimed visual clips are not implemented by Vulkan v1");
  if (!unit_or_absent(member(clip, "opacity"))) reasons.emplace_back("clip opacity is not implemented by Vulkan v1");
  for (const json::Value& e : effects)
    if (effect_is_active(e))
      reasons.push_back("effect " + text_or(member(e, "kind"), "") + " requires the FrameScene GPU compositor");
  if (!missing_or_null(member(clip, "transitionIn")) || !missing_or_null(member(clip, "transitionOut")))
    reasons.emplace_back("visual transitions are not implemented by Vulkan v1");
}

Result<VulkanPrimaryClip> resolve_primary(const json::Value& document, const json::Value& track_ids) {
  const auto refuse = [](const char* text) { return make_error(kExportRouteRefused, text); };
  for (const json::Value& entry : track_ids) {
    const std::string* id = as_text(&entry);
    if (id == nullptr) continue;
    const json::Value* track = path(&document, "tracks", *id);
    if (!text_is(member(track, "kind"), "video") || is_false(member(track, "visible"))) continue;
    for (const json::Value& clip : array_or_empty(member(track, "clips"))) {
      if (is_false(member(clip, "enabled"))) continue;
      const std::string* asset_id = as_text(member(clip, "assetId"));
      if (asset_id == nullptr) return refuse("Vulkan v1 visual clip has no asset");
      const json::Value* asset = path(&document, "assets", *asset_id);
      if (asset == nullptr) return refuse("Vulkan v1 visual asset is missing");
      if (!text_is(member(asset, "kind"), "video")) return refuse("Vulkan v1 supports a decodable video asset only");
      const std::string* file = as_text(path(asset, "location", "path"));
      if (file == nullptr) return refuse("Vulkan v1 visual asset has no path");
      std::error_code ec;
      if (!std::filesystem::exists(*file, ec)) return refuse("Vulkan v1 visual asset is offline");
      return VulkanPrimaryClip{*file, as_unsigned(member(clip, "sourceStartUs")).value_or(0),
                               as_unsigned(member(clip, "durationUs")).value_or(0)};
    }
  }
  return refuse("Vulkan v1 visual clip is missing");
}

}  // namespace

Result<VulkanPrimaryClip> check_vulkan_v1_admission(const json::Value& document, std::string_view sequence_id) {
  const json::Value* sequence = path(&document, "sequences", std::string(sequence_id));
  const json::Value* track_ids = member(sequence, "trackIds");
  if (track_ids == nullptr || !track_ids->is_array())
    return make_error(kExportRouteRefused, "sequence track order is invalid");
  std::vector<std::string> reasons;
  if (const std::string* background = as_text(member(sequence, "background"))) {
    std::string lower = *background;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    if (lower != "#000000" && lower != "black") reasons.emplace_back("sequence background is not implemented by Vulkan v1");
  }
  const std::optional<std::uint64_t> duration = as_unsigned(member(sequence, "durationUs"));
  for (const json::Value& entry : *track_ids)
    if (const std::string* id = as_text(&entry); id && is_true(path(&document, "tracks", *id, "solo"))) {
      reasons.emplace_back("solo track selection is not implemented by Vulkan v1");
      break;
    }
  std::size_t visual_count = 0;
  for (const json::Value& entry : *track_ids) {
    const std::string* id = as_text(&entry);
    if (id == nullptr) continue;
    const json::Value* track = path(&document, "tracks", *id);
    if (track == nullptr) {
      reasons.push_back("track " + *id + " is missing");
      continue;
    }
    const std::string kind = text_or(member(track, "kind"), "");
    if (kind != "video" && kind != "audio" && kind != "telemetry")
      reasons.push_back("track kind " + kind + " is not implemented by Vulkan v1");
    const json::Value& clips = array_or_empty(member(track, "clips"));
    if (kind == "audio") {
      if (is_true(member(track, "muted"))) continue;
      const bool audible = std::any_of(clips.begin(), clips.end(), [](const json::Value& c) {
        return !is_false(member(c, "enabled")) && !is_true(path(&c, "audio", "muted"));
      });
      if (audible) reasons.emplace_back("separate audio clips require the exact CPU audio mixer");
      continue;
    }
    if (is_false(member(track, "visible"))) continue;
    for (const json::Value& clip : clips)
      if (!is_false(member(clip, "enabled"))) check_clip(document, clip, kind == "video", duration, reasons, visual_count);
  }
  if (visual_count != 1)
    reasons.push_back("Vulkan v1 requires exactly one visual clip, found " + std::to_string(visual_count));
  if (!reasons.empty()) {
    std::sort(reasons.begin(), reasons.end());
    reasons.erase(std::unique(reasons.begin(), reasons.end()), reasons.end());
    std::string text;
    for (const std::string& r : reasons) text += (text.empty() ? "" : "; ") + r;
    return make_error(kExportRouteRefused, text);
  }
  return resolve_primary(document, *track_ids);
}

}  // namespace vexlo::nle::export_render
