// Per-clip admission: timing, static transform and crop, the frame effects
// the compositor reproduces, the source codec, audio clips and the
// auxiliary streams.
#include <algorithm>
#include <cmath>
#include <string>

#include "route_numbers.h"
#include "vexlo/nle/document/effect_parameters.h"
#include "vexlo/nle/document/lenient_records.h"
#include "vexlo/nle/document/lenient_route_records.h"
#include "vexlo/nle/document/parameters.h"
#include "vexlo/nle/document/route_rules.h"
#include "vexlo/nle/document/written_effects.h"
#include "vexlo/nle/packages/editor_rules.h"
#include "vexlo/nle/export/render/effect_model.h"
#include "vexlo/nle/export/render/route_admission.h"

namespace vexlo::nle::export_render {

using vexlo::nle::packages::asset_has_alpha;
using namespace route_numbers;

namespace {

std::uint64_t start_of(const json::Value& clip) { return lenient_start_us(clip); }

// A speed or fade the clip writes: one left out (or a null fade) plays as
// written.
bool retimed(const json::Value& clip) {
  const std::optional<double> speed = lenient_written_speed(clip);
  return speed && !within(*speed, 1);
}
bool has_fades(const json::Value& clip) {
  return has_written_transition(clip, ClipEnd::In) || has_written_transition(clip, ClipEnd::Out);
}

// The admission reads an effect's values as written (a value out of range
// refuses rather than clamps); only one left out, or of another type, takes
// the reader's default.
double written_number(const ParameterMap& p, const ParameterSpec& spec) {
  const json::Value* v = find_parameter(p, spec.name);
  return v != nullptr && v->is_number() ? v->get<double>() : spec.number;
}
std::string written_text(const ParameterMap& p, std::string_view key, std::string_view fallback) {
  return string_parameter(p, key, fallback);
}
std::string written_text(const ParameterMap& p, const ParameterSpec& spec) {
  return string_parameter(p, spec.name, spec.text);
}

Status check_click_effect(const Effect& effect) {
  if (parameter_is_bool(effect.parameters, "clicksEnabled", false)) return {};
  // The click's size, strength and length as the reader's defaults give them.
  for (const ParameterSpec* spec : {&effect_parameter("click", "effectScale"),
                                    &effect_parameter("click", "effectOpacity"),
                                    &effect_parameter("click", "effectDurationMs")}) {
    const double v = written_number(effect.parameters, *spec);
    if (!std::isfinite(v) || !within(v, spec->number))
      return route_refusal("D3D11 exact click route requires the parity-proven default scale, opacity and duration");
  }
  return {};
}

Status check_webcam_effect(const Effect& effect) {
  // An effect that leaves footage out is judged by the default in its specification. Only the two
  // named texts refuse here; check_auxiliary_sources reads the same parameter and refuses any
  // written text other than "none".
  const std::string footage = string_parameter(effect.parameters, effect_parameter("webcam", "footage"));
  if (footage == "soft" || footage == "glass")
    return route_refusal("D3D11 webcam Soft/Glass footage awaits strict Program Monitor parity", RefusedThing::Camera);
  if (!effect.keyframes.empty())
    return route_refusal("D3D11 animated webcam parameters require Compatible", RefusedThing::Camera);
  return {};
}

// Colour adjustment, source filters and the person matte are drawn by
// passes this build does not have yet; their presence is refused with the
// unimplemented-effect text rather than drawn wrong.
bool custom_effect_accepted(const Effect& effect) {
  // One of these four roles is accepted only without keyframes. A missing role reads as empty
  // text, matches none of them and gives false, which check_frame_scene_effects turns into a
  // refusal.
  const std::string role = written_text(effect.parameters, "role", "");
  if (role == "reelsScenePart" || role == "colorAdjust" || role == "sourceFilter" || role == "matte")
    return effect.keyframes.empty();
  return false;
}

Status check_background_effect(const Effect& effect, bool image_backgrounds, bool video_backgrounds) {
  // Keyframes are tested before the enabled parameter, so an animated background refuses even when
  // its own parameter switches it off.
  if (!effect.keyframes.empty()) return route_refusal("D3D11 production frame animation is awaiting CPU/GPU parity");
  const ParameterMap& p = effect.parameters;
  if (parameter_is_bool(p, "enabled", false)) return {};
  const std::string type = written_text(p, effect_parameter("background", "backgroundType"));
  // Colour, sequence and gradient are known for every caller, while image and video count only
  // when the caller's flag allows them. A type left out is judged as the default of the
  // specification.
  const bool known = type == "color" || type == "sequence" || type == "gradient" ||
                     (type == "image" && image_backgrounds) || (type == "video" && video_backgrounds);
  if (!known) return route_refusal("D3D11 FrameScene background " + type + " is not implemented");
  if (type == "gradient") {
    // The parsed gradient is not kept: the call is made for its error, which VX_TRY hands back, so
    // a gradient that cannot be read refuses at admission.
    VX_TRY(parse_scene_gradient(written_text(p, "backgroundValue", ""),
                                written_text(p, effect_parameter("background", "gradientStart")),
                                written_text(p, effect_parameter("background", "gradientEnd")),
                                written_number(p, effect_parameter("background", "gradientAngle"))));
  }
  const double blur = written_number(p, effect_parameter("background", "backgroundBlur"));
  if (std::abs(blur) > 1e-9) {
    // A blurred sequence backdrop is refused, and a gradient takes blur only from 0 to 8: 8 passes
    // and 9 refuses. The CPU compositor multiplies blur by 3 and the delivery scale, so 8 at full
    // size becomes a sigma of 24, under the limit of 32 its gradient pass accepts.
    const bool accepted = type == "color" || type == "image" || type == "video" ||
                          (type == "gradient" && std::isfinite(blur) && blur >= 0 && blur <= 8);
    if (!accepted) return route_refusal("D3D11 FrameScene background blur is not implemented");
  }
  if (parameter_is_bool(p, "borderEnabled", true)) {
    const std::string style = written_text(p, effect_parameter("background", "borderStyle"));
    if (style != "light-glass" && style != "liquid-glass" && style != "dark-glass" && style != "watercolor")
      return route_refusal("D3D11 FrameScene housing " + style + " is not implemented");
  }
  return {};
}

// The sound an image clip of a Reels scene plays: a custom effect of exactly
// its three parameters.
bool is_image_sound_link(const Effect& effect) {
  const ParameterMap& p = effect.parameters;
  // Three entries in the map together with the three keys tested below leave no room for a fourth
  // parameter, so a link carrying anything extra is treated as an ordinary effect. ownsGroup has
  // to be a boolean, but either value will do.
  if (effect.kind != "custom" || p.size() != 3) return false;
  const std::string image = written_text(p, "imageClipId", "");
  const json::Value* owns = find_parameter(p, "ownsGroup");
  return written_text(p, "role", "") == "reelsAppearanceSound" && !image.empty() && owns != nullptr &&
         owns->is_boolean() && effect.keyframes.empty();
}

}  // namespace

// Accepts a clip that lies inside the sequence, plays at normal speed and has no fades, then hands
// back its start and duration so that the caller need not read them again. The tests run in order
// and the first failing one gives the refusal.
Result<ClipTiming> check_visual_clip_timing(const json::Value& clip, std::uint64_t sequence_duration_us) {
  const std::uint64_t start = start_of(clip);
  const std::optional<std::uint64_t> duration = lenient_written_duration_us(clip);
  if (!duration || *duration < 1) return route_refusal("D3D11 v1 primary visual duration is invalid");
  // The saturating sum keeps a huge start from wrapping to a small end that would pass. An end
  // equal to the sequence's is allowed: 8000000 + 2000000 fits a sequence of 10000000, and one
  // microsecond more refuses.
  if (saturating_add(start, *duration) > sequence_duration_us)
    return route_refusal("D3D11 v1 primary visual clip exceeds the sequence duration");
  if (retimed(clip)) return route_refusal("D3D11 v1 does not implement retiming", RefusedThing::Speed);
  if (has_fades(clip)) return route_refusal("D3D11 v1 does not implement transitions", RefusedThing::Transition);
  VX_TRY(check_gpu_clip_opacity(clip));
  return ClipTiming{start, *duration};
}

Status check_static_transform_and_crop(const json::Value& clip) {
  const WrittenTransform t = lenient_written_transform(clip);
  const double px = t.positionX.value_or(0), py = t.positionY.value_or(0);
  const double sx = t.scaleX.value_or(1), sy = t.scaleY.value_or(1);
  const double rotation = t.rotation.value_or(0);
  const bool finite = std::isfinite(px) && std::isfinite(py) && std::isfinite(sx) && std::isfinite(sy) &&
                      std::isfinite(rotation);
  // The two scales may differ by a millionth of the larger one, or of 1 when both are below it: 2
  // and 2.000001 pass as uniform, 2 and 2.00001 refuse. Rotation is compared with 0 alone, so a
  // full turn refuses as well.
  if (!finite || sx <= 0 || sy <= 0 || std::abs(sx - sy) > std::max({sx, sy, 1.0}) * 1e-6 ||
      std::abs(rotation) > 1e-9)
    return route_refusal(
        "D3D11 production route supports parity-proven translation/uniform scale only; rotation and anisotropic "
        "scale use the exact fallback");
  const WrittenCrop c = lenient_written_crop(clip);
  const double top = c.top.value_or(0), right = c.right.value_or(0);
  const double bottom = c.bottom.value_or(0), left = c.left.value_or(0);
  for (double edge : {top, right, bottom, left})
    if (!std::isfinite(edge) || edge < 0 || edge >= 1)
      return route_refusal("D3D11 production route received an invalid static crop");
  // Each edge may be legal alone and still leave no picture: 0.5 from the top and 0.5 from the
  // bottom sum to 1 and refuse, while 0.5 and 0.4 pass. More than a hundredth of each dimension
  // therefore remains.
  if (!(top + bottom < 0.99) || !(right + left < 0.99))
    return route_refusal("D3D11 production route received an invalid static crop");
  return {};
}

Status check_frame_scene_effects(const json::Value& clip, bool image_backgrounds, bool video_backgrounds) {
  for (const Effect& effect : lenient_clip_effects(clip)) {
    if (!effect.enabled) continue;
    const std::string& kind = effect.kind;
    if (kind == "zoom" || kind == "transform" || kind == "cursor") continue;
    if (kind == "click") {
      VX_TRY(check_click_effect(effect));
    } else if (kind == "webcam") {
      VX_TRY(check_webcam_effect(effect));
    } else if (kind == "background") {
      VX_TRY(check_background_effect(effect, image_backgrounds, video_backgrounds));
    } else if (kind == "custom" && !effect.keyframes.empty() && is_filtering(effect)) {
      // An animated filter would be refused by the next branch too, since custom_effect_accepted
      // rejects keyframes; testing it first gives it its own text.
      return route_refusal("Animated source filters require Compatible");
    } else if (!(kind == "custom" && custom_effect_accepted(effect))) {
      return route_refusal("D3D11 production route does not enable FrameScene effect " + kind +
                           " before CPU/GPU parity");
    }
  }
  return {};
}

// A success has two forms. H.264 returns an empty optional, and VP9 or ProRes returns the codec
// name with the frame rate. Codec names are compared exactly, so another spelling or letter case
// ends in the last refusal.
Result<std::optional<SourceAdmission>> check_source_codec(const json::Value& asset, std::string_view codec) {
  if (codec == "avc" || codec == "avc1" || codec == "h264") {
    if (asset_has_alpha(asset))
      return route_refusal(
          "transparent (alpha) video such as motion graphics requires a ProRes 4444 or VP9 alpha source in "
          "Vaderaziz; H.264 has no alpha channel");
    return std::optional<SourceAdmission>{};
  }
  if (codec == "vp9" || codec == "prores") {
    const std::string name(codec);
    const AssetMedia media = lenient_asset_media(asset);
    if (media.variableFrameRate)
      return route_refusal("D3D11 " + name + " decode requires a constant frame rate", RefusedThing::Media);
    // A rate's term left out reads as 0, which no decoder is opened with.
    const auto fits = [](std::uint64_t v) { return v >= 1 && v <= UINT32_MAX; };
    // Both terms have to lie in 1 to UINT32_MAX, so the narrowing casts below lose nothing and the
    // denominator is never 0. A rate of 30000/1001 passes; a rate that was not probed reads as 0
    // and refuses.
    if (!fits(media.rateNumerator) || !fits(media.rateDenominator))
      return route_refusal("D3D11 " + name + " decode requires a probed frame rate", RefusedThing::Media);
    return std::optional<SourceAdmission>{SourceAdmission{name, static_cast<std::uint32_t>(media.rateNumerator),
                                                          static_cast<std::uint32_t>(media.rateDenominator)}};
  }
  return route_refusal("D3D11 decodes H.264, ProRes and VP9 video only, found " + std::string(codec), RefusedThing::Media);
}

Status check_audio_clip(const json::Value& clip, std::uint64_t sequence_duration_us) {
  const std::uint64_t start = start_of(clip);
  const std::optional<std::uint64_t> duration = lenient_written_duration_us(clip);
  if (!duration || *duration < 1) return route_refusal("D3D11 audio duration is invalid", RefusedThing::Sound);
  if (saturating_add(start, *duration) > sequence_duration_us)
    return route_refusal("D3D11 audio clip exceeds the sequence duration", RefusedThing::Sound);
  if (retimed(clip)) return route_refusal("D3D11 audio retiming is not implemented", RefusedThing::Sound);
  // Disabled effects are ignored, and the one kind of enabled effect an audio clip may carry is
  // the link that is_image_sound_link recognises.
  for (const Effect& effect : lenient_clip_effects(clip))
    if (effect.enabled && !is_image_sound_link(effect))
      return route_refusal("D3D11 audio effects and transitions are not implemented", RefusedThing::Sound);
  if (has_fades(clip))
    return route_refusal("D3D11 audio effects and transitions are not implemented", RefusedThing::Sound);
  // Pan is the only audio setting compared here; a value within 1e-9 of 0 counts as unmodified.
  if (std::abs(lenient_audio_settings(clip).pan) > 1e-9)
    return route_refusal("D3D11 audio must be unmodified", RefusedThing::Sound);
  return {};
}

Status check_auxiliary_sources(const std::vector<AuxiliarySource>& sources,
                               const std::vector<const json::Value*>& visual_clips,
                               std::uint64_t sequence_duration_us) {
  for (const AuxiliarySource& source : sources) {
    if (source.background) {
      // The compositor reports an error for a frame its background video does not cover, so the
      // background has to start at 0 and last exactly as long as the sequence.
      if (source.timelineStartUs != 0 || source.durationUs != sequence_duration_us)
        return route_refusal("D3D11 video background must cover the complete export range");
      continue;
    }
    // A source that is not a background belongs to a visual clip and is tied to it by clip id
    // alone; a source whose clip is not in the list refuses.
    const auto owner = std::find_if(visual_clips.begin(), visual_clips.end(), [&](const json::Value* clip) {
      return lenient_written_id(*clip) == source.clipId;
    });
    if (owner == visual_clips.end()) return route_refusal("D3D11 auxiliary timing owner disappeared");
    if (saturating_add(source.timelineStartUs, source.durationUs) > sequence_duration_us)
      return route_refusal("D3D11 webcam exceeds the authored sequence", RefusedThing::Camera);
    const std::vector<WrittenEffect> effects = lenient_written_clip_effects(**owner);
    // The first enabled webcam effect decides, and later ones are not read. It must have its
    // parameters written, as the tests below read them.
    const auto webcam = std::find_if(effects.begin(), effects.end(), [](const WrittenEffect& e) {
      return e.effect.enabled && e.effect.kind == "webcam";
    });
    if (webcam == effects.end() || !webcam->parametersWritten)
      return route_refusal("D3D11 webcam effect is missing", RefusedThing::Camera);
    const ParameterMap& parameters = webcam->effect.parameters;
    if (parameter_is_bool(parameters, "show", false))
      return route_refusal("D3D11 hidden webcam does not enter the GPU route", RefusedThing::Camera);
    const json::Value* footage = find_parameter(parameters, "footage");
    // Footage left out passes, as does a value that is not text; a written text has to be "none".
    if (footage != nullptr && footage->is_string() && footage->get_ref<const std::string&>() != "none")
      return route_refusal("D3D11 webcam Soft/Glass footage awaits strict Program Monitor parity", RefusedThing::Camera);
  }
  return {};
}

}  // namespace vexlo::nle::export_render
