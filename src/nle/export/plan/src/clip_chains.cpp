// The clip chains of the compatible export: each audio clip's sound and each
// video clip's picture with its crop, transform, speed, opacity and fades.
#include "effect_views.h"
#include "vexlo/nle/export/plan/clip_audio.h"
#include "vexlo/nle/export/plan/clip_border.h"
#include "vexlo/nle/export/plan/clip_chains.h"
#include "vexlo/nle/export/plan/clip_geometry.h"
#include "vexlo/nle/export/plan/compositing_filters.h"
#include "vexlo/nle/export/plan/clip_shadows.h"
#include "vexlo/nle/export/plan/dissolve_overlap.h"
#include "vexlo/nle/export/plan/clip_video.h"
#include "vexlo/nle/export/plan/effect_lookups.h"
#include "vexlo/nle/export/plan/export_inputs.h"
#include "vexlo/nle/export/plan/export_plan.h"
#include "vexlo/nle/export/plan/export_text.h"
#include "vexlo/nle/export/plan/source_filters.h"
#include "vexlo/nle/export/plan/visible_window.h"

namespace vexlo::nle::export_plan {
namespace {

using namespace plan_detail;

// The clip's own source, cut and blurred to cover the whole output, laid
// just before the clip as its frame.
void frame_background_layer(const ExportValues& v, const ClipValues& c, PlanGraph& graph) {
  if (!c.frame_background_input || !c.background) return;
  const std::string label = "framebg" + std::to_string(graph.composition.size());
  const std::string w = std::to_string(v.output_width);
  const std::string h = std::to_string(v.output_height);
  graph.chains.push_back("[" + std::to_string(*c.frame_background_input) + ":v]settb=AVTB,setpts=(PTS-STARTPTS)/" +
                         fixed_text(c.effective_video_speed, 8) + "+" + placement_of(c) + "/TB-0.001/TB,fps=" +
                         v.frame_rate_text + ":round=up,scale=" + w + ":" + h +
                         ":force_original_aspect_ratio=increase,crop=" + w + ":" + h + ",gblur=sigma=" +
                         fixed_text(c.background->backgroundBlur * 3 * v.output_scale, 6) + ",format=rgba[" + label +
                         "]");
  graph.composition.push_back(LayerEntry{label, c.start_text, c.end_text, "0", "0", std::nullopt});
}

// What the border of a framed card is drawn from.
BorderInputs border_inputs(const ClipScaling& s, const ClipFraming& framed, bool glass_branch, const ClipValues& c,
                           const ClipGeometry& g, bool split) {
  BorderInputs in;
  in.label = s.label;
  in.framed_label = framed.framed_label;
  in.content_label = framed.content_label;
  in.stroke = framed.border.front();
  in.glass = glass_branch;
  in.watercolor = glass_branch && c.background->borderStyle == "watercolor";
  in.rotated = !g.rotation_zero;
  in.corner_radius = framed.corner_radius;
  in.scaled_width = framed.scaled_width;
  in.scaled_height = framed.scaled_height;
  in.mask_centre_x = framed.mask_centre_x;
  in.mask_centre_y = framed.mask_centre_y;
  in.shaped = framed.shaped;
  in.shape_out = (framed.shaped || split) && framed.shadow_fraction > 0;
  in.split = split;
  return in;
}

// The clip's picture as its source filters and person matte leave it.
Result<std::string> clip_source(const ExportValues& v, const ClipValues& c, PlanGraph& graph) {
  // Footage read smaller is scaled before its first filter.
  const std::string pad = "[" + std::to_string(c.input_index) + ":v]" + c.read_scale;
  VX_ASSIGN_OR_RETURN(const std::string filtered,
                      source_filter_graph(*c.clip, pad, static_cast<std::uint32_t>(c.asset_width),
                                          static_cast<std::uint32_t>(c.asset_height),
                                          "sourcefilter" + std::to_string(c.input_index), graph.chains));
  if (has_person_matte_effect(*c.clip) && (c.media_loop || c.asset_kind == "image"))
    return plan_error("A person matte follows source time; looping media and images cannot carry one");
  VX_ASSIGN_OR_RETURN(const std::string source,
                      person_matte_graph(*c.clip, filtered, static_cast<std::uint32_t>(c.asset_width),
                                         static_cast<std::uint32_t>(c.asset_height),
                                         MatteSource{v.document, c.source_start_us, c.source_duration_us},
                                         graph.input_args, graph.input_counter,
                                         "matte" + std::to_string(graph.input_counter), graph.chains));
  // A source filter or a matte merges two streams of the clip, and the
  // merge ends its stream at its last frame's time instead of after it:
  // the frame-rate filter would then drop the clip's last frame. One
  // clone of that frame puts the end where the decoder puts it.
  return source == pad ? source : source + "tpad=stop_mode=clone:stop=1,";
}

// The stream the shadows are cast from: its size and inset, whether the
// card blends, and whether its ring and shadows are laid apart from it.
struct ShadowSource {
  std::uint64_t width = 0, height = 0, inset = 0;
  bool unblended = true, split = false;
};

// The end of a cross-dissolve laid over the clip before (as the routes
// draw it), on the card's stream: its shadows are cast from then on.
std::optional<std::string> shadows_cast_from(const ClipValues& c) {
  const json::Value& clip = *c.clip;
  if (!clip.contains("transitionIn") || !clip["transitionIn"].is_object()) return std::nullopt;
  const json::Value& in = clip["transitionIn"];
  if (!in.contains(kOverPreviousKey) || in[kOverPreviousKey] != true) return std::nullopt;
  const std::optional<std::uint64_t> d = transition_length(clip, ClipEnd::In, "cross-dissolve");
  if (!d) return std::nullopt;
  return seconds_text(c.effect_origin_us + std::min(*d, c.effect_duration_us));
}

void cast_shadows(const ExportValues& v, const ClipValues& c, const ClipGeometry& g, const ClipScaling& s,
                  const ClipFraming& framed, const std::optional<WebcamEffect>& webcam, const ShadowSource& content,
                  PlanGraph& graph, std::string& x, std::string& y) {
  const bool split = content.split;
  // A still card's or webcam's alpha is the same on every frame (a held
  // corner mask times a constant opacity, no fades), so its shadows are
  // too. The held shadows outlast the clip by a second; the layer ends
  // with the clip.
  const bool still = framed.form == FramingForm::static_mask && !g.opacity_keyed && cross_dissolve_fades(c).empty();
  const std::optional<std::string> hold =
      still ? std::optional<std::string>(seconds_text(c.duration_us + 1000000)) : std::nullopt;
  ShadowCanvas canvas{content.width, content.height, v.output_width, v.output_height,
                      content.unblended, framed.planar_content, content.inset,
                      framed.shaped || split, split, split && !framed.border.empty()};
  canvas.cast_from = shadows_cast_from(c);
  ShadowChains shadow =
      webcam ? webcam_shadow_chains(s.label, framed.shadow_fraction, static_cast<double>(v.output_width), *webcam, x,
                                    y, hold)
             : card_shadow_chains(s.label, framed.shadow_fraction, v.housing_margin, v.layout_scale,
                                  c.background && c.background->borderEnabled && c.background->borderWidth > 0
                                      ? std::optional<CardHousing>(card_housing(*c.background, v.layout_scale))
                                      : std::nullopt,
                                  x, y, hold, canvas);
  for (std::string& chain : shadow.chains) graph.chains.push_back(std::move(chain));
  x = std::move(shadow.x);
  y = std::move(shadow.y);
}

class ClipChains final : public ClipChainBuilder {
 public:
  Status audio_chain(const ExportValues&, const TrackValues&, const ClipValues& clip, PlanGraph& graph) override {
    VX_ASSIGN_OR_RETURN(std::string chain, clip_audio_chain_text(clip, graph.audio_labels.size()));
    graph.chains.push_back(std::move(chain));
    graph.audio_labels.push_back("a" + std::to_string(graph.audio_labels.size()));
    return {};
  }

  Result<std::optional<ClipPicture>> video_chain(const ExportValues& v, const TrackValues& track,
                                                 const ClipValues& clip, PlanGraph& graph) override {
    const std::optional<WebcamEffect> webcam = read_webcam_effect(*clip.clip);
    if (webcam && !webcam->show) return std::optional<ClipPicture>();
    if (clip.asset_width > 0xffffffffull) return plan_error("Source filter width is invalid");
    if (clip.asset_height > 0xffffffffull) return plan_error("Source filter height is invalid");
    ClipValues c = clip;
    VX_TRY(read_at_drawn_size(v, c));
    VX_ASSIGN_OR_RETURN(const std::string ended_source, clip_source(v, c, graph));
    frame_background_layer(v, c, graph);
    VX_ASSIGN_OR_RETURN(ClipGeometry g, clip_geometry(v, c));
    apply_end_motion(v, c, g);
    VX_TRY(apply_zoom(v, c, g));
    apply_placement(v, c, g);
    const ClipScaling s = clip_scaling(v, c, g, graph.composition.size(), webcam && webcam->mirror,
                                       webcam ? webcam->footage : std::string("none"));
    const json::Value* owner = keyframe_owner_effect(clip_effect_values(*c.clip));
    ClipFraming framed = clip_framing(v, c, ended_source, g, s, owner);
    for (std::string& chain : framed.chains) graph.chains.push_back(std::move(chain));
    std::string x = g.position_x, y = g.position_y;
    const bool glass_branch = clip_takes_liquid_glass_branch(v, track, *c.clip);
    VX_ASSIGN_OR_RETURN(const std::optional<std::string> blend, clip_blend_mode(*c.clip));
    if (framed.border.empty() && framed.shadow_fraction <= 0 && !glass_branch && !blend &&
        rotate_filter(g.rotation).empty())
      cut_to_visible(v, s, framed, graph, x, y);
    // A blended card blends its picture alone: its ring and shadows are
    // laid under it as they are, not blended with what lies below.
    const bool split = blend && !webcam && c.background && !glass_branch &&
                       (!framed.border.empty() || framed.shadow_fraction > 0);
    ShadowSource content{s.canvas_width, s.canvas_height, 0, !blend, split};
    if (!framed.border.empty()) {
      BorderInputs in = border_inputs(s, framed, glass_branch, c, g, split);
      if (glass_branch) in.glass_branch = graph.liquid_glass_counter++;
      BorderChains border = border_chains(v, c, g, s, in, x, y);
      for (std::string& chain : border.chains) graph.chains.push_back(std::move(chain));
      content.width = border.width;
      content.height = border.height;
      content.inset = border.inset;
      x = std::move(border.x);
      y = std::move(border.y);
    } else if (glass_branch) {
      // The shared rule gave this clip a branch; nothing reads it here.
      graph.chains.push_back("[liquid-bg-" + std::to_string(graph.liquid_glass_counter++) + "]nullsink");
    }
    if (split && framed.border.empty()) {
      const std::string& k = framed.content_label;
      graph.chains.push_back(framed.shaped ? "[" + k + "]null[" + k + "-card]"
                                           : "[" + k + "]split=2[" + k + "-shape][" + k + "-card]");
    }
    if (framed.shadow_fraction > 0) cast_shadows(v, c, g, s, framed, webcam, content, graph, x, y);
    if (!fade_finished_card(framed, graph)) return plan_error("Cross-dissolve fade has no card chain to end");
    if (split) return std::optional<ClipPicture>(ClipPicture{s.label + "-card", x, y, s.label});
    return std::optional<ClipPicture>(ClipPicture{s.label, x, y});
  }

  // The framed card's fades on the output of its last chain, which ends in
  // a filter and the card's label; false (a program fault) for a chain of
  // another shape, whose fades would otherwise be lost.
  static bool fade_finished_card(const ClipFraming& framed, PlanGraph& graph) {
    if (framed.ring_fades.empty()) return true;
    if (graph.chains.empty()) return false;
    std::string& last = graph.chains.back();
    const std::size_t out = last.rfind('[');
    if (out == std::string::npos || out == 0 || last[out - 1] == ']' || !last.ends_with("]")) return false;
    last.insert(out, framed.ring_fades);
    return true;
  }

  // A plain layer on its canvas: only the part the overlay can show is
  // converted, faded and blended. The cut comes before the finishing
  // filters, which work pixel by pixel, so they run over the cut only.
  // Frames, borders, shadows, rotations and blend modes read the whole
  // canvas and keep it.
  static void cut_to_visible(const ExportValues& v, const ClipScaling& s, const ClipFraming& framed, PlanGraph& graph,
                             std::string& x, std::string& y) {
    auto window = visible_window(s.canvas_width, s.canvas_height, v.output_width, v.output_height, x, y);
    if (!window) return;
    std::string& last = graph.chains.back();
    if (!last.ends_with(framed.finish) || !window->crop_filter.starts_with(",")) return;
    last.insert(last.size() - framed.finish.size(), window->crop_filter.substr(1) + ",");
    x = std::move(window->x);
    y = std::move(window->y);
  }

  std::vector<std::string> blended_overlay(std::string_view scene, std::string_view layer,
                                           std::string_view overlay_options, std::string_view start,
                                           std::string_view end, std::string_view mode,
                                           std::string_view output) override {
    return blend_mode_graph(scene, layer, overlay_options, start, end, mode, output);
  }
};

}  // namespace

std::unique_ptr<ClipChainBuilder> make_clip_chains() { return std::make_unique<ClipChains>(); }

}  // namespace vexlo::nle::export_plan
