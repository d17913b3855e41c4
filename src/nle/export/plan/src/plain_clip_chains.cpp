// Plain clip chains: the picture fitted into the output at its place on the
// timeline, the sound delayed to its start. The full chains replace these
// behind the ClipChainBuilder interface.
#include "vexlo/nle/export/plan/clip_audio.h"
#include "vexlo/nle/export/plan/clip_chains.h"
#include "vexlo/nle/export/plan/compositing_filters.h"
#include "vexlo/nle/export/plan/export_text.h"

namespace vexlo::nle::export_plan {
namespace {

class PlainClipChains final : public ClipChainBuilder {
 public:
  Status audio_chain(const ExportValues&, const TrackValues&, const ClipValues& clip, PlanGraph& graph) override {
    const std::string label = "a" + std::to_string(graph.audio_labels.size());
    const std::uint64_t delay_samples = (clip.timeline_start_us * 48000 + 500000) / 1000000;
    graph.chains.push_back("[" + std::to_string(clip.input_index) + ":a]" + sound_trim_filter(clip) +
                           ",asetpts=PTS-STARTPTS,aformat=sample_rates=48000:channel_layouts=stereo,adelay=delays=" +
                           std::to_string(delay_samples) + "S:all=1[" + label + "]");
    graph.audio_labels.push_back(label);
    return {};
  }

  Result<std::optional<ClipPicture>> video_chain(const ExportValues& values, const TrackValues& track,
                                                 const ClipValues& clip, PlanGraph& graph) override {
    if (auto webcam = read_webcam_effect(*clip.clip); webcam && !webcam->show) return std::optional<ClipPicture>();
    const std::string label = "v" + std::to_string(graph.composition.size());
    const std::string size = std::to_string(values.output_width) + ":" + std::to_string(values.output_height);
    graph.chains.push_back("[" + std::to_string(clip.input_index) + ":v]setpts=(PTS-STARTPTS)/" +
                           fixed_text(clip.effective_video_speed, 8) + "+" + placement_of(clip) + "/TB,scale=" + size +
                           ":force_original_aspect_ratio=decrease,setsar=1,format=rgba[" + label + "]");
    if (clip_takes_liquid_glass_branch(values, track, *clip.clip)) {
      // No glass is drawn here; the branch is still consumed so the graph
      // has no unconnected output.
      graph.chains.push_back("[liquid-bg-" + std::to_string(graph.liquid_glass_counter++) + "]nullsink");
    }
    return std::optional<ClipPicture>(ClipPicture{label, "0", "0"});
  }

  std::vector<std::string> blended_overlay(std::string_view scene, std::string_view layer,
                                           std::string_view overlay_options, std::string_view, std::string_view,
                                           std::string_view mode, std::string_view output) override {
    const std::string o(output);
    // Backdrop, operand and canvas of the scene; the layer placed on a clear
    // canvas gives its colour and coverage; the blend is kept where it covers.
    return {"[" + std::string(scene) + "]split=3[" + o + "-blend-backdrop][" + o + "-blend-operand][" + o +
                "-blend-canvas]",
            "[" + o + "-blend-canvas]format=rgba,colorchannelmixer=aa=0[" + o + "-blend-clear]",
            "[" + o + "-blend-clear][" + std::string(layer) + "]overlay=" + std::string(overlay_options) +
                ",format=rgba,split=2[" + o + "-blend-placed][" + o + "-blend-cover]",
            "[" + o + "-blend-operand]format=rgba[" + o + "-blend-operand-rgba]",
            "[" + o + "-blend-operand-rgba][" + o + "-blend-placed]blend=all_mode=" +
                std::string(mode == "invert-lightness" ? "negation" : mode) + "[" + o + "-blend-mixed]",
            "[" + o + "-blend-cover]alphaextract[" + o + "-blend-alpha]",
            "[" + o + "-blend-mixed][" + o + "-blend-alpha]alphamerge[" + o + "-blend-layer]",
            "[" + o + "-blend-backdrop][" + o + "-blend-layer]overlay=format=" + std::string(kCanvasFormat) + "[" + o + "]"};
  }
};

}  // namespace

std::unique_ptr<ClipChainBuilder> make_plain_clip_chains() { return std::make_unique<PlainClipChains>(); }

}  // namespace vexlo::nle::export_plan
