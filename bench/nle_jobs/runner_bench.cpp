// The media tool runner supervising a 1080p libx264 encode of a synthetic
// source (with progress lines on standard error, parsed as a job's progress)
// beside the same FFmpeg command started alone and waited for. Wall time of
// one encode each; the supervised run should stay within 2% of the peer.
//
//   nle_jobs_runner_bench [--benchmark_filter=...]
// VEXLO_BENCH_SECONDS sets the encoded length (default 60 s).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "vexlo/commands/app.h"
#include "vexlo/jobs/job_registry.h"
#include "vexlo/jobs/media_runner.h"
#include "vexlo/media_probe/media_tools.h"
#include "media/no_host.h"

extern char** environ;

namespace {

using namespace vexlo;

using NoWindows = media::testing::NoHost;

int seconds() {
  const char* s = std::getenv("VEXLO_BENCH_SECONDS");
  return s && std::atoi(s) > 0 ? std::atoi(s) : 60;
}

std::vector<std::string> encode_args() {
  return {"-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
          "testsrc2=size=1920x1080:rate=30:duration=" + std::to_string(seconds()), "-c:v", "libx264", "-preset",
          "veryfast", "-pix_fmt", "yuv420p", "-progress", "pipe:2", "-f", "null", "-"};
}

void EncodeAlone(benchmark::State& state) {
  const std::string program = vexlo::media_probe::locate_media_tool(vexlo::media_probe::kFfmpeg).value();
  for (auto _ : state) {
    // At the runner's priority, so the two differ by the supervision alone.
    std::vector<std::string> args = {"-n", "5", program};
    for (auto& a : encode_args()) args.push_back(a);
    const std::string nice = "/usr/bin/nice";
    std::vector<char*> argv{const_cast<char*>(nice.c_str())};
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    if (posix_spawn(&pid, nice.c_str(), &actions, nullptr, argv.data(), environ) != 0) state.SkipWithError("spawn");
    int status = 0;
    ::waitpid(pid, &status, 0);
    posix_spawn_file_actions_destroy(&actions);
  }
}

void EncodeSupervised(benchmark::State& state) {
  NoWindows host;
  commands::App app(host);
  vexlo::jobs::JobRegistry jobs;
  for (auto _ : state) {
    auto job = jobs.register_nle_job("export", static_cast<std::uint64_t>(seconds()) * 1'000'000, "ffmpeg").value();
    auto command = vexlo::media_probe::build_media_tool_command(vexlo::media_probe::kFfmpeg).value();
    command.arguments = encode_args();
    auto child = runtime::spawn_media_process_default(command);
    if (!child.ok()) state.SkipWithError("spawn");
    vexlo::jobs::EncoderProgressPolicy policy(app, *job, static_cast<std::uint64_t>(seconds()) * 1'000'000);
    auto outcome = vexlo::jobs::supervise_media_process(*job, std::move(child).value(), std::chrono::seconds(60), policy);
    benchmark::DoNotOptimize(outcome);
  }
}

BENCHMARK(EncodeAlone)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(EncodeSupervised)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
