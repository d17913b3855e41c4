// The audio side of the finalising FFmpeg run.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "vexlo/nle/export/render/mp4_finalize.h"
#include "vexlo/nle/export/plan/clip_audio.h"
#include "vexlo/nle/export/plan/export_text.h"

namespace vexlo::nle::export_render {

using vexlo::nle::export_plan::fixed_text;
using vexlo::nle::export_plan::kSoundLeadInUs;
using vexlo::nle::export_plan::seconds_text;

// Each -ss stands before the -i it belongs to, so FFmpeg seeks that input alone. The seek stops
// kSoundLeadInUs short of the wanted start and the graph's atrim cuts the rest: a clip starting 3
// s past the lead-in gets -ss 3 and a trim of one lead-in, while one starting inside it gets no
// seek and is trimmed at its own start.
std::vector<std::string> build_compositor_audio_arguments(const std::vector<CompositorAudioInput>& inputs) {
  std::vector<std::string> args;
  for (const CompositorAudioInput& input : inputs) {
    if (input.sourceStartUs > kSoundLeadInUs) {
      args.emplace_back("-ss");
      args.push_back(seconds_text(input.sourceStartUs - kSoundLeadInUs));
    }
    args.emplace_back("-i");
    args.push_back(input.path);
  }
  return args;
}

std::string build_compositor_audio_graph(const std::vector<CompositorAudioInput>& inputs, std::uint64_t duration_us) {
  std::string graph;
  std::string labels;
  for (std::size_t j = 0; j < inputs.size(); ++j) {
    const CompositorAudioInput& in = inputs[j];
    const std::string label = "[a" + std::to_string(j) + "]";
    // Clip j is read as input j + 1, so exactly one other input must precede these, in the same
    // order. Timestamps restart at zero after the trim, leaving adelay to set the position; it
    // counts milliseconds, so 1500000 us becomes 1500.
    graph += "[" + std::to_string(j + 1) + ":a:0]atrim=start=" + seconds_text(std::min(in.sourceStartUs, kSoundLeadInUs)) +
             ":duration=" + seconds_text(in.durationUs) +
             ",asetpts=PTS-STARTPTS,aresample=48000:async=0:first_pts=0,volume=" + fixed_text(in.gainDb, 6) +
             "dB,adelay=" + fixed_text(static_cast<double>(in.timelineStartUs) / 1000.0, 6) + ":all=1" + label + ";";
    labels += label;
  }
  const std::string d = seconds_text(duration_us);
  // normalize=0 keeps the gains independent of the input count, and the limiter holds down the
  // summed peaks. Padding and then trimming to the same length fits both short and long mixes. The
  // list must not be empty, since amix needs an input.
  graph += labels + "amix=inputs=" + std::to_string(inputs.size()) +
           ":duration=longest:normalize=0,alimiter=limit=0.95:attack=5:release=50:latency=1,apad=whole_dur=" + d +
           ",atrim=duration=" + d + ",asetpts=PTS-STARTPTS[aout]";
  return graph;
}

std::string compositor_audio_graph_path(const std::string& video_path) {
  return std::filesystem::path(video_path).replace_extension("d3d11-audio-graph.txt").string();
}

Result<std::vector<std::string>> place_compositor_audio_graph(const std::string& graph, const std::string& graph_path) {
  if (graph.size() <= kInlineAudioGraphLimit) return std::vector<std::string>{"-filter_complex", graph};
  // FFmpeg 5.1 reads a long graph from a file through its script option.
  std::ofstream out(graph_path, std::ios::binary | std::ios::trunc);
  out << graph;
  out.flush();
  // Checked after the flush, so a failed open and a failed buffered write both end here.
  if (!out) {
    return make_error("D3D11_EXPORT_FINALIZE",
                      "write D3D11 audio graph: " + std::string(std::strerror(errno ? errno : EIO)));
  }
  return std::vector<std::string>{"-filter_complex_script", graph_path};
}

}  // namespace vexlo::nle::export_render
