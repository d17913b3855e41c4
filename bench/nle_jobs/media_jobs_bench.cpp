// The editor's media jobs through their commands beside the same FFmpeg
// command lines run bare, in one run:
//   - the analysis of a 60-minute 48 kHz stereo file (the waveform decode,
//     read and folded into peaks, the record written) beside the decode alone
//     into /dev/null, at the same priority;
//   - a "quality" proxy of a 2-minute 1080p60 clip (held input, encode,
//     verification, publication) beside the encode alone.
// Wall time of each run (three of the analysis, one of the proxy); ours
// should stay within 5% of the bare command.
//
//   nle_jobs_media_jobs_bench [--benchmark_filter=...]
// VEXLO_BENCH_AUDIO_MINUTES (default 60) and VEXLO_BENCH_CLIP_SECONDS
// (default 120) size the sources, made once with FFmpeg in a temporary
// folder that also holds the run's application data.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "commands/call_and_wait.h"
#include "media/no_host.h"
#include "vexlo/commands/dispatcher.h"
#include "vexlo/commands/table.h"
#include "vexlo/media/held_media_child.h"
#include "vexlo/media/local_media_registry.h"
#include "vexlo/media/media_scheme_binding.h"
#include "vexlo/media/package_approvals.h"
#include "vexlo/nle/jobs/analysis_job.h"
#include "vexlo/media_probe/asset_probe.h"
#include "vexlo/nle/commands/job_commands.h"
#include "vexlo/jobs/job_registry.h"
#include "vexlo/nle/commands/media_job_commands.h"
#include "vexlo/media_probe/media_tools.h"
#include "vexlo/nle/jobs/proxy_command.h"
#include "vexlo/update_safety/update_safety.h"

#include "../nle_jobs/editor_bench.h"

namespace {

using namespace vexlo;
using bench::env_number;
using bench::run_bare;
using bench::run_ffmpeg;
namespace stdfs = std::filesystem;

struct Editor : bench::BenchEditor {
  Editor()
      : BenchEditor([](commands::CommandTable& table, app::ProgramStates& states) {
          nle::editor_commands::register_nle_jobs_commands(table, states);
          nle::editor_commands::register_nle_media_job_commands(table, states, states, states);
        }) {}
};

struct Sources {
  std::string folder, root, audio, clip;
  std::uint64_t audio_us = 0, clip_us = 0;
  bool ok = false;
};

bool sources_made = false;

const Sources& sources() {
  static const Sources made = [] {
    sources_made = true;
    Sources s;
    // The grant store lives under the run's own application data.
    auto folder = bench::make_bench_folder("vexlo-media-jobs-bench");
    if (!folder) return s;
    s.folder = folder->folder;
    s.root = folder->root;
    const int minutes = env_number("VEXLO_BENCH_AUDIO_MINUTES", 60);
    const int seconds = env_number("VEXLO_BENCH_CLIP_SECONDS", 120);
    s.audio = s.folder + "/long.m4a";
    s.clip = s.folder + "/clip.mp4";
    s.audio_us = static_cast<std::uint64_t>(minutes) * 60'000'000;
    s.clip_us = static_cast<std::uint64_t>(seconds) * 1'000'000;
    s.ok = run_ffmpeg("-f lavfi -i sine=frequency=440:sample_rate=48000:duration=" + std::to_string(minutes * 60) +
                      " -ac 2 -c:a aac -b:a 128k '" + s.audio + "'") &&
           run_ffmpeg("-f lavfi -i testsrc2=size=1920x1080:rate=60:duration=" + std::to_string(seconds) +
                      " -c:v libx264 -preset ultrafast -pix_fmt yuv420p '" + s.clip + "'");
    return s;
  }();
  return made;
}

std::vector<std::string> with_program(std::vector<std::string> args, int nice_increment) {
  std::vector<std::string> argv;
  if (nice_increment != 0) argv = {"/usr/bin/nice", "-n", std::to_string(nice_increment)};
  argv.push_back(vexlo::media_probe::locate_media_tool(vexlo::media_probe::kFfmpeg).value());
  for (auto& a : args) argv.push_back(std::move(a));
  return argv;
}

void AnalysisDecodeAlone(benchmark::State& state) {
  const Sources& s = sources();
  if (!s.ok) return state.SkipWithError("sources");
  for (auto _ : state) {
    std::vector<std::string> args;
    fs::UniqueFd unused;
    if (!nle::media_jobs::build_envelope_decode_args(media::MediaInputPath{s.audio}, args, unused).ok())
      return state.SkipWithError("arguments");
    if (!run_bare(with_program(std::move(args), vexlo::media_probe::kMediaToolNice))) state.SkipWithError("ffmpeg");
  }
}

// One job per run through its command in a fresh editor, timed from the
// call to the job's last phase; `request` gets the source's fingerprint and
// the run's number (a new asset id each run, so no run reuses a result).
void run_job(benchmark::State& state, const std::string& source, media::MediaKind kind, const std::string& command,
             const std::function<json::Value(const std::string&, int)>& request) {
  static int round = 0;  // across repetitions too
  for (auto _ : state) {
    state.PauseTiming();
    Editor editor;
    auto token = editor.open_package(sources().root);
    if (!token || !editor.states.media_registry->admit_media_file(*token, source, kind).ok())
      return state.SkipWithError("admission");
    const json::Value args = {
        {"request", request(vexlo::media_probe::inspect_media_source_file(source).value().partial_sha256, ++round)}};
    state.ResumeTiming();
    auto reply = editor.call(command, args);
    if (!reply) return state.SkipWithError("refused");
    const std::string phase = editor.wait_terminal(json::parse_value(*reply).value()["jobId"].get<std::string>());
    if (phase != "completed") state.SkipWithError(phase.c_str());
  }
}

void AnalysisJob(benchmark::State& state) {
  const Sources& s = sources();
  if (!s.ok) return state.SkipWithError("sources");
  run_job(state, s.audio, media::MediaKind::Audio, "nle_analyze_asset", [&](const std::string& fingerprint, int n) {
    return json::Value{{"projectPath", s.root},      {"assetPath", s.audio},       {"assetId", "a" + std::to_string(n)},
                       {"fingerprint", fingerprint}, {"durationUs", s.audio_us}, {"hasVideo", false},
                       {"hasAudio", true}};
  });
}

std::string proxy_output(const Sources& s) { return s.folder + "/bare-proxy.mp4"; }

void ProxyEncodeAlone(benchmark::State& state) {
  const Sources& s = sources();
  if (!s.ok) return state.SkipWithError("sources");
  for (auto _ : state) {
    auto probe = vexlo::media_probe::probe_media_asset(s.clip);
    auto command = nle::media_jobs::build_proxy_encode_command(media::MediaInputPath{s.clip}, nle::media_jobs::kProxyH264Encoder, 1080,
                                                   proxy_output(s), nle::media_jobs::proxy_frame_rate_cap(probe.streams.frame_rate));
    if (!command.ok()) return state.SkipWithError("arguments");
    std::vector<std::string> argv{command->command.program};
    for (auto& a : command->command.arguments) argv.push_back(a);
    if (!run_bare(argv)) state.SkipWithError("ffmpeg");
    stdfs::remove(proxy_output(s));
  }
}

void ProxyJob(benchmark::State& state) {
  const Sources& s = sources();
  if (!s.ok) return state.SkipWithError("sources");
  run_job(state, s.clip, media::MediaKind::Video, "nle_generate_proxy", [&](const std::string& fingerprint, int n) {
    return json::Value{{"projectPath", s.root},      {"assetId", "p" + std::to_string(n)}, {"assetPath", s.clip},
                       {"fingerprint", fingerprint}, {"durationUs", s.clip_us},          {"quality", "quality"}};
  });
}

// Three runs each: on a shared machine one run says little.
BENCHMARK(AnalysisDecodeAlone)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3);
BENCHMARK(AnalysisJob)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3);
BENCHMARK(ProxyEncodeAlone)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(ProxyJob)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // The sources and the run's application data go with the run.
  if (sources_made && !sources().folder.empty()) stdfs::remove_all(sources().folder);
  return 0;
}
