// One 3-second 1920×1080 recording at 30 fps, exported pixel for pixel by
// the worker's loop (decode, CPU compositor, NV12, libx264 "balanced") and
// transcoded by FFmpeg with the same encoder settings: the transcode is the
// limit the loop is measured against.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "vexlo/core/json.h"
#include "vexlo/nle/export/render/export_worker.h"

namespace {

namespace stdfs = std::filesystem;
using vexlo::json::Value;

// Three seconds in microseconds, used for the clip's timeline and source lengths and for the
// sequence. It has to agree with d=3 in the command that makes the recording; at 30 fps both come
// to 90 frames.
constexpr std::uint64_t kDurationUs = 3000000;

stdfs::path folder() {
  // Filled on the first call, so the folder is set up once per process. It stays on disk
  // afterwards, which lets recording() find its file again in a later run.
  static const stdfs::path dir = [] {
    stdfs::path d = stdfs::temp_directory_path() / "vexlo-compositor-bench";
    stdfs::create_directories(d);
    return d;
  }();
  return dir;
}

std::string recording() {
  const stdfs::path path = folder() / "recording-1080p.mp4";
  // A file from an earlier run is used again, so a change to the command below takes effect only
  // once the old file is deleted.
  if (!stdfs::exists(path))
    std::system(("ffmpeg -v error -y -f lavfi -i testsrc2=s=1920x1080:r=30:d=3 -c:v libx264 -preset veryfast "
                 "-pix_fmt yuv420p '" + path.string() + "'").c_str());
  return path.string();
}

Value document(const std::string& media) {
  const Value clip{{"id", "c1"}, {"assetId", "a1"}, {"timelineStartUs", 0}, {"durationUs", kDurationUs},
                   {"sourceStartUs", 0}, {"sourceDurationUs", kDurationUs}, {"speed", 1}, {"opacity", 1},
                   {"transform", {{"positionX", 0}, {"positionY", 0}, {"scaleX", 1}, {"scaleY", 1}, {"rotation", 0},
                                  {"anchorX", 0.5}, {"anchorY", 0.5}}},
                   {"crop", {{"top", 0}, {"right", 0}, {"bottom", 0}, {"left", 0}}},
                   {"audio", {{"gainDb", 0}, {"muted", false}, {"pan", 0}}}, {"effects", Value::array()}};
  // The ids form the chain to the media: sequence s1 lists track v1, whose clip c1 names asset a1,
  // which holds the path.
  return Value{{"format", "vexlo-nle-project"}, {"documentVersion", 1}, {"id", "p1"}, {"activeSequenceId", "s1"},
               {"assets", {{"a1", {{"id", "a1"}, {"kind", "video"}, {"width", 1920}, {"height", 1080},
                                   {"codec", "h264"}, {"fingerprint", Value::object()},
                                   {"location", {{"path", media}}}}}}},
               {"sequences", {{"s1", {{"id", "s1"}, {"width", 1920}, {"height", 1080}, {"durationUs", kDurationUs},
                                      {"background", "#000000"}, {"trackIds", {"v1"}},
                                      {"frameRate", {{"numerator", 30}, {"denominator", 1}}}}}}},
               {"tracks", {{"v1", {{"id", "v1"}, {"kind", "video"}, {"visible", true}, {"muted", false},
                                   {"clips", {clip}}}}}}};
}

void BM_ExportWorkerLoop(benchmark::State& state) {
  auto plan = vexlo::nle::export_render::resolve_compositor_export_plan(document(recording()), "s1");
  if (!plan.ok()) {
    state.SkipWithError(plan.error().message.c_str());
    // SkipWithError does not leave the function; the return keeps a failed plan from being
    // dereferenced below.
    return;
  }
  const std::atomic<bool> cancel{false};
  // The request points at the plan, so the plan must outlive it. Both are made before the loop,
  // which keeps resolving out of the measured time.
  const vexlo::nle::export_render::CompositorRenderRequest request{&*plan, (folder() / "worker.mp4").string(), "balanced", 1920, 1080, 30};
  for (auto _ : state) {
    const vexlo::Status done = vexlo::nle::export_render::render_compositor_export(request, cancel);
    if (!done.ok()) state.SkipWithError(done.error().message.c_str());
  }
}
BENCHMARK(BM_ExportWorkerLoop)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void BM_FfmpegTranscode(benchmark::State& state) {
  const std::string command = "ffmpeg -v error -y -i '" + recording() +
                              "' -c:v libx264 -preset faster -crf 20 -bf 0 -maxrate 12M -bufsize 24M -pix_fmt nv12 "
                              "-an '" + (folder() / "transcode.mp4").string() + "'";
  for (auto _ : state)
    if (std::system(command.c_str()) != 0) state.SkipWithError("ffmpeg failed");
}
// Wall time is needed because the encode runs in a child process, whose CPU time is not counted
// for this thread.
BENCHMARK(BM_FfmpegTranscode)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
