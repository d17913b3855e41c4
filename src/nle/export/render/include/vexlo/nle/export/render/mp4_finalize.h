#pragma once
// The parent's last step of an exact-route export: one FFmpeg run copies the
// worker's H.264 stream without re-encoding, mixes the plan's audio inputs
// into AAC (or adds no audio), keeps the parameter sets out of the stream,
// tags the track avc1, cuts to the sequence's duration and moves the index
// to the front.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "vexlo/core/result.h"
#include "vexlo/nle/export/render/export_plan.h"

namespace vexlo::nle::export_render {

// Graphs longer than this go to FFmpeg through a script file.
inline constexpr std::size_t kInlineAudioGraphLimit = 8000;
// The most of FFmpeg's standard error kept for the failure text; a text
// whose beginning was dropped starts with the cut mark.
inline constexpr std::size_t kFinalizeStderrLimit = 16 * 1024;
inline constexpr std::string_view kFinalizeStderrCutMark = "[earlier output cut] ";

// Per input: "-ss" and the seek (only past the one-second pre-roll), "-i"
// and the path.
std::vector<std::string> build_compositor_audio_arguments(const std::vector<CompositorAudioInput>& inputs);
// Each input trimmed, resampled to 48 kHz, gained and delayed into [aN];
// all mixed unnormalised through a limiter into [aout], padded and cut to
// the duration.
std::string build_compositor_audio_graph(const std::vector<CompositorAudioInput>& inputs, std::uint64_t duration_us);
// "-filter_complex" and the text, or, past the inline limit, the text
// written to `graph_path` and "-filter_complex_script" with that path.
Result<std::vector<std::string>> place_compositor_audio_graph(const std::string& graph, const std::string& graph_path);
// `video_path` with its extension replaced by "d3d11-audio-graph.txt".
std::string compositor_audio_graph_path(const std::string& video_path);

inline constexpr std::chrono::seconds kFinalizeStall{45};

// Blocks until FFmpeg ends, `cancel` is raised (looked at every 20 ms) or
// FFmpeg's tree uses no processor time for `stall` ("... stalled without
// progress for N seconds"; the tree is ended); `process_id` holds FFmpeg's
// id while it runs. Success removes the render; a failure keeps it and
// names it; cancelling ends FFmpeg's whole process group and removes render
// and output. A process that left the tree holding FFmpeg's standard error
// does not keep it waiting.
Status finalize_compositor_mp4(const CompositorExportPlan& plan, const std::string& video_path, const std::string& output_path,
                          const std::atomic<bool>& cancel, std::atomic<std::uint32_t>& process_id,
                          std::chrono::seconds stall = kFinalizeStall);

}  // namespace vexlo::nle::export_render
