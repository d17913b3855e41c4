// Paused frames of a saved project the compositor refuses (a transition, a
// retimed clip), drawn by the preview through the Compatible export's graph
// as the editor draws them: the time from the ask to the exact frame, for
// jumps forwards and back at random times, each from a renderer already
// open on the document (as the editor's is) and from a fresh one; and how
// many times the graph was started.
//
//   nle_preview_graph_bench PACKAGE [WIDTH HEIGHT]
//
// PACKAGE is a saved project folder as the editor leaves one; the preview's
// size is 788×444 unless given. With GRAPH_BENCH_FRAMES naming a folder, each
// jump's frame is kept there as frame-N.bgra, to be held to the export's.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bench_project.h"
#include "figures.h"
#include "vexlo/nle/export/render/preview_renderer.h"

namespace {

namespace fs = std::filesystem;
using namespace vexlo::bench;
using vexlo::json::Value;
using vexlo::nle::PreviewFrameRenderer;
using vexlo::nle::PreviewPace;

constexpr int kFps = 30;
constexpr int kJumps = 10;

std::uint64_t frame_us(int frame) { return (static_cast<std::uint64_t>(frame) * 1'000'000 + kFps - 1) / kFps; }

}  // namespace

int main(int argc, char** argv) {
  BenchProject project;
  if (const int status = read_bench_project(argc, argv, project)) return status;
  const std::string& package = project.package;
  const std::uint32_t width = project.width, height = project.height;
  const Value& doc = project.doc;
  const std::string& sequence = project.sequence;
  const Value& seq = doc["sequences"][sequence];
  const int frames = int(seq.value("durationUs", Value(0)).get<std::uint64_t>() * kFps / 1'000'000);
  if (frames <= 0) return std::fprintf(stderr, "the sequence is empty\n"), 1;
  std::printf("preview %ux%u, %d frames, load %s\n", width, height, frames,
              run("cat /proc/loadavg | tr -d '\\n'").c_str());
  std::mt19937 random(19);
  std::uniform_int_distribution<int> pick(0, frames - 1);
  std::vector<int> at;
  for (int i = 0; i < kJumps; ++i) at.push_back(pick(random));

  std::vector<double> open_ms, fresh_ms;
  PreviewFrameRenderer open;
  for (int f : at) {
    const auto t0 = Clock::now();
    auto frame = open.render(doc, sequence, frame_us(f), width, height, package, PreviewPace::Paused);
    if (!frame.ok()) return std::fprintf(stderr, "frame %d: %s\n", f, frame.error().message.c_str()), 1;
    open_ms.push_back(ms_since(t0));
    if (const char* keep = std::getenv("GRAPH_BENCH_FRAMES"))
      std::ofstream(fs::path(keep) / ("frame-" + std::to_string(f) + ".bgra"), std::ios::binary)
          .write(reinterpret_cast<const char*>(frame->pixels.data()), std::streamsize(frame->pixels.size()));
    std::printf("frame %3d: %8.1f ms\n", f, open_ms.back());
    std::fflush(stdout);
  }
  report("paused jump, the renderer open", open_ms);
  for (int f : at) {
    PreviewFrameRenderer fresh;
    const auto t0 = Clock::now();
    if (!fresh.render(doc, sequence, frame_us(f), width, height, package, PreviewPace::Paused).ok()) return 1;
    fresh_ms.push_back(ms_since(t0));
  }
  report("paused frame, a fresh renderer", fresh_ms);
  std::printf("target: an exact paused frame within 1000 ms\n");
  return 0;
}
