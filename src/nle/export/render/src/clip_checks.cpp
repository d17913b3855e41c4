// Per-clip admission: timing, static transform and crop, the frame effects
// the compositor reproduces, the source codec, audio clips and the
// auxiliary streams.
#include <algorithm>
#include <cmath>
#include <string>

#include "json_read.h"
#include "vexlo/nle/document/effect_parameters.h"
#include "vexlo/nle/export/render/effect_model.h"
#include "vexlo/nle/export/render/route_admission.h"

namespace vexlo::nle::export_render {

using namespace jsonread;

namespace {

std::uint64_t start_of(const json::Value& clip) { return as_unsigned(member(clip, "timelineStartUs")).value_or(0); }

Status check_click_effect(const json::Value& effect) {
  const json::Value* params = member(effect, "parameters");
  if (is_false(member(params, "clicksEnabled"))) return {};
  // The click's size, strength and length as the reader's defaults give them.
  for (const ParameterSpec* spec : {&effect_parameter("click", "effectScale"),
                                    &effect_parameter("click", "effectOpacity"),
                                    &effect_parameter("click", "effectDurationMs")}) {
    const double v = number_or(member(params, spec->name), spec->number);
    if (!std::isfinite(v) || !within(v, spec->number))
      return route_refusal("D3D11 exact click route requires the parity-proven default scale, opacity and duration");
  }
  return {};
}

Status check_webcam_effect(const json::Value& effect) {
  const std::string footage = string_parameter(member(effect, "parameters"), effect_parameter("webcam", "footage"));
  if (footage == "soft" || footage == "glass")
    return route_refusal("D3D11 webcam Soft/Glass footage awaits strict Program Monitor parity", RefusedThing::Camera);
  const json::Value* frames = member(effect, "keyframes");
  if (frames != nullptr && frames->is_array() && !frames->empty())
    return route_refusal("D3D11 animated webcam parameters require Compatible", RefusedThing::Camera);
  return {};
}

bool has_keyframes(const json::Value& effect) {
  const json::Value* frames = member(effect, "keyframes");
  return frames != nullptr && frames->is_array() && !frames->empty();
}

// Colour adjustment, source filters and the person matte are drawn by
// passes this build does not have yet; their presence is refused with the
// unimplemented-effect text rather than drawn wrong.
bool custom_effect_accepted(const json::Value& effect) {
  const std::string role = text_or(path(&effect, "parameters", "role"), "");
  if (role == "reelsScenePart" || role == "colorAdjust" || role == "sourceFilter" || role == "matte")
    return !has_keyframes(effect);
  return false;
}

Status check_background_effect(const json::Value& effect, bool image_backgrounds, bool video_backgrounds) {
  if (has_keyframes(effect)) return route_refusal("D3D11 production frame animation is awaiting CPU/GPU parity");
  static const json::Value empty = json::Value::object();
  const json::Value* found = member(effect, "parameters");
  const json::Value& p = found != nullptr ? *found : empty;
  if (is_false(member(p, "enabled"))) return {};
  // The admission reads the values as written (a value out of range refuses
  // rather than clamps); only an absent one takes the reader's default.
  const std::string type =
      text_or(member(p, "backgroundType"), effect_parameter("background", "backgroundType").text);
  const bool known = type == "color" || type == "sequence" || type == "gradient" ||
                     (type == "image" && image_backgrounds) || (type == "video" && video_backgrounds);
  if (!known) return route_refusal("D3D11 FrameScene background " + type + " is not implemented");
  if (type == "gradient") {
    VX_TRY(parse_scene_gradient(
        text_or(member(p, "backgroundValue"), ""),
        text_or(member(p, "gradientStart"), effect_parameter("background", "gradientStart").text),
        text_or(member(p, "gradientEnd"), effect_parameter("background", "gradientEnd").text),
        number_or(member(p, "gradientAngle"), effect_parameter("background", "gradientAngle").number)));
  }
  const double blur = number_or(member(p, "backgroundBlur"), effect_parameter("background", "backgroundBlur").number);
  if (std::abs(blur) > 1e-9) {
    const bool accepted = type == "color" || type == "image" || type == "video" ||
                          (type == "gradient" && std::isfinite(blur) && blur >= 0 && blur <= 8);
    if (!accepted) return route_refusal("D3D11 FrameScene background blur is not implemented");
  }
  if (is_true(member(p, "borderEnabled"))) {
    const std::string style = text_or(member(p, "borderStyle"), effect_parameter("background", "borderStyle").text);
    if (style != "light-glass" && style != "liquid-glass" && style != "dark-glass" && style != "watercolor")
      return route_refusal("D3D11 FrameScene housing " + style + " is not implemented");
  }
  return {};
}

bool is_image_sound_link(const json::Value& effect) {
  if (!text_is(member(effect, "kind"), "custom")) return false;
  const json::Value* p = member(effect, "parameters");
  if (p == nullptr || !p->is_object() || p->size() != 3) return false;
  const std::string* image = as_text(member(p, "imageClipId"));
  const json::Value* owns = member(p, "ownsGroup");
  return text_is(member(p, "role"), "reelsAppearanceSound") && image != nullptr && !image->empty() &&
         owns != nullptr && owns->is_boolean() && !has_keyframes(effect);
}

}  // namespace

Result<ClipTiming> check_visual_clip_timing(const json::Value& clip, std::uint64_t sequence_duration_us) {
  const std::uint64_t start = start_of(clip);
  const auto duration = as_unsigned(member(clip, "durationUs"));
  if (!duration || *duration < 1) return route_refusal("D3D11 v1 primary visual duration is invalid");
  if (saturating_add(start, *duration) > sequence_duration_us)
    return route_refusal("D3D11 v1 primary visual clip exceeds the sequence duration");
  if (const auto speed = as_number(member(clip, "speed")); speed && !within(*speed, 1))
    return route_refusal("D3D11 v1 does not implement retiming", RefusedThing::Speed);
  if (!missing_or_null(member(clip, "transitionIn")) || !missing_or_null(member(clip, "transitionOut")))
    return route_refusal("D3D11 v1 does not implement transitions", RefusedThing::Transition);
  VX_TRY(check_gpu_clip_opacity(clip));
  return ClipTiming{start, *duration};
}

Status check_static_transform_and_crop(const json::Value& clip) {
  const json::Value* t = member(clip, "transform");
  const double px = number_or(member(t, "positionX"), 0), py = number_or(member(t, "positionY"), 0);
  const double sx = number_or(member(t, "scaleX"), 1), sy = number_or(member(t, "scaleY"), 1);
  const double rotation = number_or(member(t, "rotation"), 0);
  const bool finite = std::isfinite(px) && std::isfinite(py) && std::isfinite(sx) && std::isfinite(sy) &&
                      std::isfinite(rotation);
  if (!finite || sx <= 0 || sy <= 0 || std::abs(sx - sy) > std::max({sx, sy, 1.0}) * 1e-6 ||
      std::abs(rotation) > 1e-9)
    return route_refusal(
        "D3D11 production route supports parity-proven translation/uniform scale only; rotation and anisotropic "
        "scale use the exact fallback");
  const json::Value* c = member(clip, "crop");
  const double top = number_or(member(c, "top"), 0), right = number_or(member(c, "right"), 0);
  const double bottom = number_or(member(c, "bottom"), 0), left = number_or(member(c, "left"), 0);
  for (double edge : {top, right, bottom, left})
    if (!std::isfinite(edge) || edge < 0 || edge >= 1)
      return route_refusal("D3D11 production route received an invalid static crop");
  if (!(top + bottom < 0.99) || !(right + left < 0.99))
    return route_refusal("D3D11 production route received an invalid static crop");
  return {};
}

Status check_frame_scene_effects(const json::Value& clip, bool image_backgrounds, bool video_backgrounds) {
  const json::Value* effects = member(clip, "effects");
  if (effects == nullptr || !effects->is_array()) return {};
  for (const json::Value& effect : *effects) {
    if (!effect_is_active(effect)) continue;
    const std::string kind = text_or(member(effect, "kind"), "");
    if (kind == "zoom" || kind == "transform" || kind == "cursor") continue;
    if (kind == "click") {
      VX_TRY(check_click_effect(effect));
    } else if (kind == "webcam") {
      VX_TRY(check_webcam_effect(effect));
    } else if (kind == "background") {
      VX_TRY(check_background_effect(effect, image_backgrounds, video_backgrounds));
    } else if (kind == "custom" && has_keyframes(effect) &&
               (text_is(path(&effect, "parameters", "role"), "colorAdjust") ||
                text_is(path(&effect, "parameters", "role"), "sourceFilter"))) {
      return route_refusal("Animated source filters require Compatible");
    } else if (!(kind == "custom" && custom_effect_accepted(effect))) {
      return route_refusal("D3D11 production route does not enable FrameScene effect " + kind +
                           " before CPU/GPU parity");
    }
  }
  return {};
}

Result<std::optional<SourceAdmission>> check_source_codec(const json::Value& asset, std::string_view codec) {
  if (codec == "avc" || codec == "avc1" || codec == "h264") {
    const bool alpha = !text_is(member(asset, "kind"), "image") &&
                       (is_true(member(asset, "hasAlpha")) || !missing_or_null(member(asset, "motion")));
    if (alpha)
      return route_refusal(
          "transparent (alpha) video such as motion graphics requires a ProRes 4444 or VP9 alpha source in "
          "Vaderaziz; H.264 has no alpha channel");
    return std::optional<SourceAdmission>{};
  }
  if (codec == "vp9" || codec == "prores") {
    const std::string name(codec);
    if (is_true(member(asset, "variableFrameRate")))
      return route_refusal("D3D11 " + name + " decode requires a constant frame rate", RefusedThing::Media);
    const auto num = as_unsigned(path(&asset, "frameRate", "numerator"));
    const auto den = as_unsigned(path(&asset, "frameRate", "denominator"));
    const auto fits = [](const std::optional<std::uint64_t>& v) { return v && *v >= 1 && *v <= UINT32_MAX; };
    if (!fits(num) || !fits(den)) return route_refusal("D3D11 " + name + " decode requires a probed frame rate", RefusedThing::Media);
    return std::optional<SourceAdmission>{
        SourceAdmission{name, static_cast<std::uint32_t>(*num), static_cast<std::uint32_t>(*den)}};
  }
  return route_refusal("D3D11 decodes H.264, ProRes and VP9 video only, found " + std::string(codec), RefusedThing::Media);
}

Status check_audio_clip(const json::Value& clip, std::uint64_t sequence_duration_us) {
  const std::uint64_t start = start_of(clip);
  const auto duration = as_unsigned(member(clip, "durationUs"));
  if (!duration || *duration < 1) return route_refusal("D3D11 audio duration is invalid", RefusedThing::Sound);
  if (saturating_add(start, *duration) > sequence_duration_us)
    return route_refusal("D3D11 audio clip exceeds the sequence duration", RefusedThing::Sound);
  if (const auto speed = as_number(member(clip, "speed")); speed && !within(*speed, 1))
    return route_refusal("D3D11 audio retiming is not implemented", RefusedThing::Sound);
  for (const json::Value& effect : array_or_empty(member(clip, "effects")))
    if (effect_is_active(effect) && !is_image_sound_link(effect))
      return route_refusal("D3D11 audio effects and transitions are not implemented", RefusedThing::Sound);
  if (!missing_or_null(member(clip, "transitionIn")) || !missing_or_null(member(clip, "transitionOut")))
    return route_refusal("D3D11 audio effects and transitions are not implemented", RefusedThing::Sound);
  const json::Value* audio = member(clip, "audio");
  if (audio != nullptr && audio->is_object())
    if (const auto pan = as_number(member(audio, "pan")); pan && std::abs(*pan) > 1e-9)
      return route_refusal("D3D11 audio must be unmodified", RefusedThing::Sound);
  return {};
}

Status check_auxiliary_sources(const std::vector<AuxiliarySource>& sources,
                               const std::vector<const json::Value*>& visual_clips,
                               std::uint64_t sequence_duration_us) {
  for (const AuxiliarySource& source : sources) {
    if (source.background) {
      if (source.timelineStartUs != 0 || source.durationUs != sequence_duration_us)
        return route_refusal("D3D11 video background must cover the complete export range");
      continue;
    }
    const auto owner = std::find_if(visual_clips.begin(), visual_clips.end(), [&](const json::Value* clip) {
      return text_is(member(*clip, "id"), source.clipId);
    });
    if (owner == visual_clips.end()) return route_refusal("D3D11 auxiliary timing owner disappeared");
    if (saturating_add(source.timelineStartUs, source.durationUs) > sequence_duration_us)
      return route_refusal("D3D11 webcam exceeds the authored sequence", RefusedThing::Camera);
    const json::Value* webcam = nullptr;
    for (const json::Value& effect : array_or_empty(member(**owner, "effects")))
      if (effect_is_active(effect) && text_is(member(effect, "kind"), "webcam")) {
        webcam = &effect;
        break;
      }
    if (webcam == nullptr || member(*webcam, "parameters") == nullptr)
      return route_refusal("D3D11 webcam effect is missing", RefusedThing::Camera);
    if (is_false(path(webcam, "parameters", "show")))
      return route_refusal("D3D11 hidden webcam does not enter the GPU route", RefusedThing::Camera);
    const json::Value* footage = path(webcam, "parameters", "footage");
    if (as_text(footage) != nullptr && !text_is(footage, "none"))
      return route_refusal("D3D11 webcam Soft/Glass footage awaits strict Program Monitor parity", RefusedThing::Camera);
  }
  return {};
}

}  // namespace vexlo::nle::export_render
