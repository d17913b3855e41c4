// Paused frames of a saved project the compositor refuses (a transition, a
// retimed clip), drawn by the preview through the Compatible export's graph
// as the editor draws them: the time from the ask to the exact frame, for
// jumps forwards and back at random times, each from a renderer already
// open on the document (as the editor's is) and from a fresh one; and how
// many times the graph was started, and the processor time a run takes.
// Then playing from the first frame, as the page asks while it plays: each
// frame asked when it is due (those due while an ask was under way are
// never asked), the frames shown of those due and the frames a second;
// beside it the graph alone drawing the frames one after the other as fast
// as it can, the most playing could show, by paused runs and by a played
// run (which reads on every processor).
//
// bench/nle_preview/heavy_document.py makes a presentation with every layer
// kind the graph draws (the document the figures in the history are of).
//
//   nle_preview_graph_bench PACKAGE [WIDTH HEIGHT]
//
// PACKAGE is a saved project folder as the editor leaves one; the preview's
// size is 788×444 unless given. With GRAPH_BENCH_FRAMES naming a folder, each
// jump's frame is kept there as frame-N.bgra, to be held to the export's.
// With GRAPH_BENCH_PAUSED_ONLY set, playing is left out. Each fresh
// renderer's paused frame is parted into where its time goes.
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_project.h"
#include "figures.h"
#include "graph_preview.h"
#include "vexlo/nle/export/render/preview_renderer.h"

namespace {

namespace fs = std::filesystem;
using namespace vexlo::bench;
using vexlo::json::Value;
using vexlo::nle::export_render::PreviewFrameRenderer;
using vexlo::nle::export_render::PreviewPace;

constexpr int kFps = 30;

// The processor time of the program's children reaped so far (the graph's
// runs), in milliseconds.
double children_cpu_ms() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  const auto ms = [](const timeval& t) { return double(t.tv_sec) * 1000 + double(t.tv_usec) / 1000; };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}
constexpr int kJumps = 10;

std::uint64_t frame_us(int frame) { return (static_cast<std::uint64_t>(frame) * 1'000'000 + kFps - 1) / kFps; }

// Playing from a renderer resting on the first frame, as the page plays:
// the frame due at each moment is asked, and shown once it comes; a frame
// answered late is the page's simplified one, shown at once.
int time_playing(const BenchProject& p, int frames) {
  PreviewFrameRenderer renderer;
  if (!renderer.render(p.doc, p.sequence, 0, p.width, p.height, p.package, PreviewPace::Paused).ok()) return 1;
  std::vector<double> ms;
  int exact = 0, late = 0, last = -1;
  const auto t0 = Clock::now();
  for (;;) {
    const int due = int(ms_since(t0) * kFps / 1000.0);
    if (due >= frames) break;
    if (due == last) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      continue;
    }
    const auto asked = Clock::now();
    auto frame = renderer.render(p.doc, p.sequence, frame_us(due), p.width, p.height, p.package, PreviewPace::Playing);
    ms.push_back(ms_since(asked));
    if (frame.ok()) {
      ++exact;
    } else if (frame.error().code == vexlo::nle::export_render::kPreviewLate) {
      ++late;
    } else {
      return std::fprintf(stderr, "played frame %d: %s\n", due, frame.error().message.c_str()), 1;
    }
    last = due;
  }
  const double seconds = ms_since(t0) / 1000.0;
  report("played frame, ask to answer", ms);
  std::printf("playing: %d of %d due frames shown (%d exact, %d late), %.1f exact frames a second\n", exact + late,
              frames, exact, late, exact / seconds);
  return 0;
}

// The graph alone, each frame asked as soon as the last came.
int time_graph_alone(const BenchProject& p, int frames) {
  auto graph = vexlo::nle::export_render::GraphPreview::open(p.doc, p.sequence, p.width, p.height);
  if (!graph.ok()) return std::fprintf(stderr, "graph: %s\n", graph.error().message.c_str()), 1;
  const auto t0 = Clock::now();
  if (!(*graph)->frame(0).ok()) return 1;
  const double first = ms_since(t0);
  const auto t1 = Clock::now();
  for (int f = 1; f < frames; ++f)
    if (!(*graph)->frame(frame_us(f)).ok()) return 1;
  std::printf("graph alone: first frame %.0f ms, then %.1f frames a second (load %s)\n", first,
              (frames - 1) / (ms_since(t1) / 1000.0), run("cut -d' ' -f1-3 /proc/loadavg | tr -d '\\n'").c_str());
  return 0;
}

// A played run alone: after a paused frame, the frames from where a played
// run starts, each asked once the last came, and what the graph measured of
// the run (its start-up, its time a frame), which the next run's lead is
// worked out from; a played run reads every clip on every processor, and
// draws faster than the paused runs above.
int time_played_run(const BenchProject& p, int frames) {
  auto graph = vexlo::nle::export_render::GraphPreview::open(p.doc, p.sequence, p.width, p.height);
  if (!graph.ok()) return std::fprintf(stderr, "graph: %s\n", graph.error().message.c_str()), 1;
  if (!(*graph)->frame(0).ok()) return 1;
  const auto lead = vexlo::nle::export_render::played_lead((*graph)->played_lead_inputs(1));
  const auto t0 = Clock::now();
  (void)(*graph)->frame(frame_us(1), false, 0);
  const int first = int((*graph)->last_run_from());
  if (first + 2 >= frames) return std::printf("played run alone: started at frame %d, too near the end\n", first), 0;
  int drawn = 0;
  double first_ms = 0;
  for (int f = first; f < frames; ++f, ++drawn) {
    if (!(*graph)->frame(frame_us(f), false, 30'000'000).ok()) return 1;
    if (f == first) first_ms = ms_since(t0);
  }
  const auto measured = (*graph)->played_lead_inputs(std::uint64_t(frames));
  std::printf("played run alone: started %llu frames ahead, first frame %.0f ms, then %.1f frames a second; measured "
              "start %.0f ms, %.1f ms a frame\n",
              static_cast<unsigned long long>(lead), first_ms, (drawn - 1) / ((ms_since(t0) - first_ms) / 1000.0),
              measured.start_us / 1000.0, measured.frame_us / 1000.0);
  return 0;
}

// Where a paused frame's time goes, jump by jump: the graph's opening (its
// plan and the files it reads), its run to the frame asked (FFmpeg's start,
// its seek and decoding to the frame, the graph's first frame), and the
// rest of the renderer's ask (`ask_ms`, a fresh renderer's, as timed above),
// which is its own work and the hand-over of the frame. FFmpeg's start is
// timed as a run that draws one tiny frame, and its seek and decoding as
// `ffmpeg -ss T -i SOURCE -frames:v 1` less that; the graph's first frame
// is what is left of the run.
int time_paused_parts(const BenchProject& p, const std::vector<int>& at, const std::vector<double>& ask_ms) {
  std::string source;
  for (const auto& [id, asset] : p.doc["assets"].items())
    if (source.empty() && asset.value("kind", Value("")).get<std::string>() == "video")
      source = asset["location"].value("path", Value("")).get<std::string>();
  std::vector<double> opening, running, child, seeking, graph, rest;
  for (std::size_t i = 0; i < at.size(); ++i) {
    const auto t0 = Clock::now();
    auto opened = vexlo::nle::export_render::GraphPreview::open(p.doc, p.sequence, p.width, p.height);
    if (!opened.ok()) return std::fprintf(stderr, "graph: %s\n", opened.error().message.c_str()), 1;
    opening.push_back(ms_since(t0));
    const auto t1 = Clock::now();
    if (!(*opened)->frame(frame_us(at[i])).ok()) return 1;
    running.push_back(ms_since(t1));
    opened->reset();
    const auto t2 = Clock::now();
    run("ffmpeg -v error -nostdin -f lavfi -i color=s=16x16:r=30:d=0.04 -frames:v 1 -f null - 2>&1");
    child.push_back(ms_since(t2));
    const auto t3 = Clock::now();
    run("ffmpeg -v error -nostdin -ss " + std::to_string(frame_us(at[i]) / 1e6) + " -i '" + source +
        "' -frames:v 1 -f null - 2>&1");
    seeking.push_back(std::max(0.0, ms_since(t3) - child.back()));
    graph.push_back(std::max(0.0, running.back() - child.back() - seeking.back()));
    rest.push_back(std::max(0.0, ask_ms[i] - opening.back() - running.back()));
  }
  report("  the graph's opening (plan, its files)", opening);
  report("  its run to the frame asked", running);
  report("    FFmpeg's start", child);
  report("    the seek and decoding to the frame", seeking);
  report("    the graph's first frame (the rest)", graph);
  report("  the renderer's own work and hand-over", rest);
  return 0;
}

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
  // Each fresh renderer's run is reaped as the renderer closes: the
  // processor time of the runs, with the few frames each reads ahead.
  const double cpu_before = children_cpu_ms();
  for (int f : at) {
    PreviewFrameRenderer fresh;
    const auto t0 = Clock::now();
    if (!fresh.render(doc, sequence, frame_us(f), width, height, package, PreviewPace::Paused).ok()) return 1;
    fresh_ms.push_back(ms_since(t0));
  }
  report("paused frame, a fresh renderer", fresh_ms);
  std::printf("paused frame, a fresh renderer: %.0f ms of processor time a run\n",
              (children_cpu_ms() - cpu_before) / kJumps);
  std::printf("where a fresh renderer's paused frame's time goes:\n");
  if (const int failed = time_paused_parts(project, at, fresh_ms)) return failed;
  std::printf("target: an exact paused frame within 1000 ms\n");
  if (std::getenv("GRAPH_BENCH_PAUSED_ONLY")) return 0;
  if (const int failed = time_playing(project, frames)) return failed;
  if (const int failed = time_graph_alone(project, frames)) return failed;
  if (const int failed = time_played_run(project, frames)) return failed;
  std::printf("target: at least 95 %% of due frames shown while playing\n");
  return 0;
}
