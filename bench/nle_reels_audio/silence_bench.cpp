// Pause detection of a 60-minute 48 kHz stereo file through
// nle_detect_reels_silence (held input on standard input, the job's runner,
// the analysis file written) beside the same FFmpeg command line run bare on
// the file, in one run: three of each, wall time. Ours should stay within 5%
// of the bare command.
//
//   nle_reels_silence_bench [--benchmark_filter=...]
// VEXLO_BENCH_AUDIO_MINUTES (default 60) sizes the source, made once with
// FFmpeg in a temporary folder that also holds the run's application data.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "commands/call_and_wait.h"
#include "media/no_host.h"
#include "vexlo/commands/dispatcher.h"
#include "vexlo/commands/table.h"
#include "vexlo/media/local_media_registry.h"
#include "vexlo/media/media_scheme_binding.h"
#include "vexlo/media/package_approvals.h"
#include "vexlo/nle/commands/job_commands.h"
#include "vexlo/jobs/job_registry.h"
#include "vexlo/media_probe/media_tools.h"
#include "vexlo/nle/reels_audio/reels_audio_commands.h"
#include "vexlo/nle/reels_audio/silence.h"
#include "vexlo/update_safety/update_safety.h"

#include "../nle_jobs/editor_bench.h"

namespace {

using namespace vexlo;
using bench::env_number;
using bench::run_bare;
using bench::run_ffmpeg;
namespace stdfs = std::filesystem;

// One ProgramStates object fills all three state parameters of register_reels_audio_commands, so
// the job commands and the detection command work on the same state. SilenceJob depends on that
// when it admits media through states before its call.
struct Editor : bench::BenchEditor {
  Editor()
      : BenchEditor([](commands::CommandTable& table, app::ProgramStates& states) {
          nle::editor_commands::register_nle_jobs_commands(table, states);
          nle::reels_audio::register_reels_audio_commands(table, states, states, states);
        }) {}
};

// folder is what main deletes, root is the package the job opens, and audio_us is the source
// length in microseconds. ok turns true only when the FFmpeg run succeeds, and both benchmarks
// test it before they use the paths.
struct Sources {
  std::string folder, root, audio;
  std::uint64_t audio_us = 0;
  bool ok = false;
};

// Set inside the initialiser of sources(), so main can ask whether it ran without calling it. When
// a filter selects neither benchmark, a bare call in main would encode the whole file just to
// delete it.
bool sources_made = false;

// The static local runs its lambda once, on the first call, so both benchmarks and all repetitions
// read one file. Each benchmark calls this before its timed loop, which keeps the encoding out of
// the figures.
const Sources& sources() {
  static const Sources made = [] {
    sources_made = true;
    Sources s;
    auto folder = bench::make_bench_folder("vexlo-silence-bench");
    // folder stays empty and ok false here: the benchmarks skip and main has nothing to remove.
    if (!folder) return s;
    s.folder = folder->folder;
    s.root = folder->root;
    std::ofstream(s.root + "/project.json") << "{}";
    const int minutes = env_number("VEXLO_BENCH_AUDIO_MINUTES", 60);
    s.audio = s.folder + "/long.m4a";
    // The cast comes before the multiplication so the product is 64-bit: 60 minutes is
    // 3,600,000,000 us, while a 32-bit int would already overflow at 36 minutes.
    s.audio_us = static_cast<std::uint64_t>(minutes) * 60'000'000;
    // A tone that pauses for one second in every ten.
    s.ok = run_ffmpeg("-f lavfi -i sine=frequency=440:sample_rate=48000:duration=" + std::to_string(minutes * 60) +
                      " -af \"volume=0:enable='lt(mod(t,10),1)'\" -ac 2 -c:a aac -b:a 128k '" + s.audio + "'");
    return s;
  }();
  return made;
}

// Both benchmarks take their request from here, so they search the same range with the same
// threshold. Each silent second lasts 1,000,000 us, well above the 400,000 us minimum; a 60-minute
// source holds 360 of them.
nle::reels_audio::ReelsSilenceRequest request_of(const Sources& s) {
  return {s.root, s.audio, "a1", 0, s.audio_us, -35, 400'000};
}

void SilenceDetectAlone(benchmark::State& state) {
  const Sources& s = sources();
  if (!s.ok) return state.SkipWithError("sources");
  for (auto _ : state) {
    // The tool's path goes first, as argv[0], and the built arguments follow. value() needs the
    // tool to have been found.
    std::vector<std::string> argv{vexlo::media_probe::locate_media_tool(vexlo::media_probe::kFfmpeg).value()};
    for (auto& a : nle::reels_audio::build_silence_args(request_of(s), {"-nostdin", "-i", s.audio})) argv.push_back(a);
    if (!run_bare(argv)) state.SkipWithError("ffmpeg");
  }
}

void SilenceJob(benchmark::State& state) {
  const Sources& s = sources();
  if (!s.ok) return state.SkipWithError("sources");
  for (auto _ : state) {
    state.PauseTiming();
    Editor editor;
    auto token = editor.open_package(s.root);
    // The token from open_package is needed to admit the audio file, so the package is opened
    // first; the short circuit keeps an empty token from being dereferenced.
    if (!token || !editor.states.media_registry->admit_media_file(*token, s.audio,
                                                                                          media::MediaKind::Audio).ok())
      return state.SkipWithError("admission");
    const nle::reels_audio::ReelsSilenceRequest r = request_of(s);
    const json::Value args{{"request", {{"projectPath", r.projectPath}, {"assetPath", r.assetPath}, {"assetId", r.assetId},
                                        {"sourceStartUs", r.sourceStartUs}, {"sourceDurationUs", r.sourceDurationUs},
                                        {"thresholdDb", r.thresholdDb}, {"minimumPauseUs", r.minimumPauseUs}}}};
    state.ResumeTiming();
    // The reply carries a jobId, not the finished result, so the wait for a terminal phase belongs
    // inside the timed part. Without it the figure would cover little more than starting the job.
    auto reply = editor.call("nle_detect_reels_silence", args);
    if (!reply) return state.SkipWithError("refused");
    const std::string phase = editor.wait_terminal(json::parse_value(*reply).value()["jobId"].get<std::string>());
    if (phase != "completed") state.SkipWithError(phase.c_str());
  }
}

// Iterations(1) with Repetitions(3) gives three separate samples instead of one average. Real time
// is needed because FFmpeg works in a child process, whose processor time the benchmark thread is
// not charged for.
BENCHMARK(SilenceDetectAlone)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3);
BENCHMARK(SilenceJob)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (sources_made && !sources().folder.empty()) stdfs::remove_all(sources().folder);
  return 0;
}
