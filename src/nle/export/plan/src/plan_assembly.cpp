// The last stage: each finished clip picture becomes a layer (with the
// colour layers of its fade-colour transitions), and the layers are laid over
// the background, subtitled, cut to the frame count and joined with the mix.
#include <algorithm>
#include <array>
#include <limits>

#include "effect_views.h"
#include "plan_steps.h"
#include "vexlo/nle/export/plan/background_effect.h"
#include "vexlo/nle/export/plan/compositing_filters.h"
#include "vexlo/nle/export/plan/export_inputs.h"
#include "vexlo/nle/export/plan/export_text.h"

namespace vexlo::nle::export_plan {

Result<std::optional<std::string>> clip_blend_mode(const json::Value& clip) {
  const std::optional<std::string> mode = lenient_blend_mode(clip);
  if (!mode || *mode == "normal") return std::optional<std::string>();
  constexpr std::array<std::string_view, 5> kModes{"screen", "multiply", "exclusion", "difference", "invert-lightness"};
  if (std::find(kModes.begin(), kModes.end(), *mode) != kModes.end()) return std::optional<std::string>(*mode);
  return plan_error("Unsupported clip blend mode: " + *mode);
}

}  // namespace vexlo::nle::export_plan

namespace vexlo::nle::export_plan::plan_detail {
namespace {

constexpr std::uint64_t kMaxU64 = std::numeric_limits<std::uint64_t>::max();

std::uint64_t add(std::uint64_t a, std::uint64_t b) { return a > kMaxU64 - b ? kMaxU64 : a + b; }

void fade_layer(const ExportValues& v, const ClipValues& c, std::string_view kind, PlanGraph& graph) {
  const std::optional<ClipTransition> t = lenient_clip_transition(*c.clip, kind == "in" ? ClipEnd::In : ClipEnd::Out);
  const std::optional<std::uint64_t> length =
      transition_length(*c.clip, kind == "in" ? ClipEnd::In : ClipEnd::Out, "fade-color");
  if (!length) return;
  const std::uint64_t d = std::min(*length, c.effect_duration_us);
  if (d == 0) return;
  std::string colour = hex_colour_text(t->transition.color).value_or("#000000");
  colour.replace(0, 1, "0x");
  const std::string label = "v" + std::to_string(graph.composition.size()) + "-fade-" + std::string(kind);
  const std::uint64_t origin_end = add(c.effect_origin_us, c.effect_duration_us);
  const std::uint64_t span_start = kind == "in" ? c.effect_origin_us : origin_end - d;
  const std::uint64_t span_end = kind == "in" ? add(c.effect_origin_us, d) : origin_end;
  const std::uint64_t visible_start = std::max(span_start, c.timeline_start_us);
  const std::uint64_t visible_end = std::min(span_end, add(c.timeline_start_us, c.duration_us));
  if (visible_start >= visible_end) return;
  graph.chains.push_back("color=c=" + colour + ":s=" + std::to_string(v.output_width) + "x" +
                         std::to_string(v.output_height) + ":r=" + v.frame_rate_text + ":d=" +
                         seconds_text(v.sequence_duration_us) + ",format=rgba,fade=t=" +
                         (kind == "in" ? "out" : "in") + ":st=" + seconds_text(span_start) + ":d=" + seconds_text(d) +
                         ":alpha=1[" + label + "]");
  graph.composition.push_back(
      LayerEntry{label, seconds_text(visible_start), seconds_text(visible_end), "0", "0", std::nullopt});
}

// A layer lands on the even pixel at or before its place, as it did while
// the canvas was 4:2:0 (whose overlay puts it there for its chroma) and as
// the compositor puts it: the RGB canvas alone would land it exactly.
std::string even_position(const std::string& expression) { return "2*floor(trunc(" + expression + ")/2)"; }

std::string overlay_options(const LayerEntry& e) {
  return "x='" + even_position("(W-w)/2+(" + e.x + ")") + "':y='" + even_position("(H-h)/2+(" + e.y + ")") +
         "':eval=frame:enable='between(t," + e.start + "," + e.end + ")':eof_action=pass:shortest=0";
}

std::string bracketed(const std::vector<std::string>& labels) {
  std::string out;
  for (const std::string& label : labels) out += "[" + label + "]";
  return out;
}

}  // namespace

std::string audio_mix_chain(const std::vector<std::string>& labels, std::uint64_t sequence_duration_us) {
  // The silence is 0.1 s longer than the export so the mix runs its full
  // length; unit gain for every clip, the limiter catches the sum.
  return "anullsrc=r=48000:cl=stereo,atrim=duration=" + seconds_text(add(sequence_duration_us, 100000)) +
         "[aout-pad];" + bracketed(labels) + "[aout-pad]amix=inputs=" + std::to_string(labels.size() + 1) +
         ":duration=longest:normalize=0,alimiter=limit=0.95:attack=5:release=50:latency=1,atrim=duration=" +
         seconds_text(sequence_duration_us) + "[aout]";
}

Status close_clip_layer(const ExportValues& v, const ClipValues& c, const ClipPicture& picture, PlanGraph& graph) {
  VX_ASSIGN_OR_RETURN(std::optional<std::string> blend, clip_blend_mode(*c.clip));
  if (picture.under)
    graph.composition.push_back(LayerEntry{*picture.under, c.start_text, c.end_text, picture.x, picture.y, {}});
  graph.composition.push_back(LayerEntry{picture.label, c.start_text, c.end_text, picture.x, picture.y, blend});
  fade_layer(v, c, "in", graph);
  fade_layer(v, c, "out", graph);
  return {};
}

FfmpegExportPlan assemble_plan(const ExportValues& v, const ExportPlanInputs& inputs, PlanGraph graph,
                               ClipChainBuilder& chains) {
  // The canvas is planar RGB without alpha from the background on (set
  // here: a source offering both would give the overlays an alpha plane to
  // blend as well); a held gradient is converted once, not on every frame.
  for (std::string& chain : graph.chains)
    if (convert_held_gradient_once(chain, v.export_duration_us, kCanvasFormat)) break;
  // A preview's run for a late frame composes the scene from just before
  // it: the frames before, which it would cut, are never composed (each a
  // few hundredths of a second of blending and overlays). Every layer's
  // frames keep their times, so each frame from there is the whole run's.
  const std::string skip = v.first_frame > 0 ? "trim=start_frame=" + std::to_string(v.first_frame) + "," : "";
  graph.chains.push_back("[base]" + skip + "format=" + std::string(kCanvasFormat) + "[canvas]");
  std::string running = "canvas";
  for (std::size_t i = 0; i < graph.composition.size(); ++i) {
    const LayerEntry& entry = graph.composition[i];
    const std::string output = "scene" + std::to_string(i);
    if (!entry.blend_mode) {
      graph.chains.push_back("[" + running + "][" + entry.label + "]overlay=" + overlay_options(entry) +
                             ":format=" + std::string(kCanvasFormat) + "[" + output + "]");
    } else {
      for (std::string& chain : chains.blended_overlay(running, entry.label, overlay_options(entry), entry.start,
                                                       entry.end, *entry.blend_mode, output))
        graph.chains.push_back(std::move(chain));
    }
    running = output;
  }
  if (inputs.subtitle_path) {
    graph.chains.push_back("[" + running + "]" + subtitle_filter(*inputs.subtitle_path, inputs.fonts_dir) +
                           "[telemetry-scene]");
    running = "telemetry-scene";
  }
  graph.chains.push_back("[" + running + "]trim=end_frame=" +
                         std::to_string(std::max<std::uint64_t>(v.frame_count - v.first_frame, 1)) +
                         ",setpts=PTS-STARTPTS[vout]");
  FfmpegExportPlan plan;
  if (!graph.audio_labels.empty()) {
    graph.chains.push_back(audio_mix_chain(graph.audio_labels, v.sequence_duration_us));
    plan.audio_label = "aout";
  }
  plan.input_args = std::move(graph.input_args);
  for (std::size_t i = 0; i < graph.chains.size(); ++i) {
    if (i > 0) plan.filter_graph += ";";
    plan.filter_graph += graph.chains[i];
  }
  plan.video_label = "vout";
  plan.frame_rate = v.frame_rate_text;
  plan.duration_us = v.sequence_duration_us;
  plan.first_frame = v.first_frame;
  return plan;
}

}  // namespace vexlo::nle::export_plan::plan_detail
