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
#include "vexlo/nle/jobs/job_commands.h"
#include "vexlo/nle/jobs/job_registry.h"
#include "vexlo/nle/jobs/media_tools.h"
#include "vexlo/nle/reels_audio/reels_audio_commands.h"
#include "vexlo/nle/reels_audio/silence.h"
#include "vexlo/update_safety/update_safety.h"

extern char** environ;

namespace {

using namespace vexlo;
namespace stdfs = std::filesystem;

constexpr const char* kWindow = "nle-editor";

int env_number(const char* name, int fallback) {
  const char* s = std::getenv(name);
  return s && std::atoi(s) > 0 ? std::atoi(s) : fallback;
}

bool run_ffmpeg(const std::string& args) {
  const std::string cmd = "ffmpeg -v error -nostdin -y " + args;
  return std::system(cmd.c_str()) == 0;
}

// Runs `program` with `args`, output and errors into /dev/null, and waits.
bool run_bare(const std::vector<std::string>& argv_text) {
  std::vector<char*> argv;
  for (const auto& a : argv_text) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const bool spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  if (spawned) ::waitpid(pid, &status, 0);
  return spawned && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A package window with the program's media states and the job commands.
struct Editor {
  Editor() : app(host), runtime(2, 2), dispatcher(table, app, runtime) {
    nle::register_nle_jobs_commands(table);
    nle::reels_audio::register_reels_audio_commands(table);
    media::manage_media_states(app);
    app.states().manage(std::make_shared<update_safety::UpdateSafety>(update_safety::UpdateSafety::create()));
    state = nle::manage_nle_state(app);
  }
  ~Editor() {
    state->end_jobs(app);
    runtime.shutdown();
  }
  std::optional<media::MediaOwnerToken> open_package(const std::string& root) {
    auto approvals = app.states().get<media::PackageMediaApprovals>();
    approvals->add_approved_root(root);
    approvals->set_window_package(kWindow, root);
    auto token = app.states().get<media::LocalMediaRegistry>()->begin_media_owner_epoch(kWindow,
                                                                                      media::package_owner_key(root));
    return token.ok() ? std::optional(*token) : std::nullopt;
  }
  std::optional<std::string> call(const std::string& name, const json::Value& args) {
    std::string reply = commands::testing::call_and_wait(dispatcher, name, json::to_compact(args), kWindow);
    if (reply.starts_with("ERR ")) return std::nullopt;
    return reply;
  }
  // The job's last phase once it has ended.
  std::string wait_terminal(const std::string& job_id) {
    for (;;) {
      auto p = state->get_job(job_id);
      if (!p.ok()) return "missing";
      if (nle::is_terminal_phase(p->phase)) return p->phase;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  media::testing::NoHost host;
  commands::App app;
  commands::CommandTable table;
  commands::TaskRuntime runtime;
  commands::Dispatcher dispatcher;
  std::shared_ptr<nle::NleState> state;
};

struct Sources {
  std::string folder, root, audio;
  std::uint64_t audio_us = 0;
  bool ok = false;
};

bool sources_made = false;

const Sources& sources() {
  static const Sources made = [] {
    sources_made = true;
    Sources s;
    std::string pattern = (stdfs::temp_directory_path() / "vexlo-silence-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return s;
    s.folder = pattern;
    ::setenv("XDG_DATA_HOME", (s.folder + "/data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (s.folder + "/config").c_str(), 1);
    s.root = s.folder + "/Bench.vexlo";
    stdfs::create_directories(s.root);
    std::ofstream(s.root + "/project.json") << "{}";
    const int minutes = env_number("VEXLO_BENCH_AUDIO_MINUTES", 60);
    s.audio = s.folder + "/long.m4a";
    s.audio_us = static_cast<std::uint64_t>(minutes) * 60'000'000;
    // A tone that pauses for one second in every ten.
    s.ok = run_ffmpeg("-f lavfi -i sine=frequency=440:sample_rate=48000:duration=" + std::to_string(minutes * 60) +
                      " -af \"volume=0:enable='lt(mod(t,10),1)'\" -ac 2 -c:a aac -b:a 128k '" + s.audio + "'");
    return s;
  }();
  return made;
}

nle::reels_audio::ReelsSilenceRequest request_of(const Sources& s) {
  return {s.root, s.audio, "a1", 0, s.audio_us, -35, 400'000};
}

void SilenceDetectAlone(benchmark::State& state) {
  const Sources& s = sources();
  if (!s.ok) return state.SkipWithError("sources");
  for (auto _ : state) {
    std::vector<std::string> argv{nle::locate_media_tool(nle::kFfmpeg).value()};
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
    if (!token || !editor.app.states().get<media::LocalMediaRegistry>()->admit_media_file(*token, s.audio,
                                                                                          media::MediaKind::Audio).ok())
      return state.SkipWithError("admission");
    const nle::reels_audio::ReelsSilenceRequest r = request_of(s);
    const json::Value args{{"request", {{"projectPath", r.projectPath}, {"assetPath", r.assetPath}, {"assetId", r.assetId},
                                        {"sourceStartUs", r.sourceStartUs}, {"sourceDurationUs", r.sourceDurationUs},
                                        {"thresholdDb", r.thresholdDb}, {"minimumPauseUs", r.minimumPauseUs}}}};
    state.ResumeTiming();
    auto reply = editor.call("nle_detect_reels_silence", args);
    if (!reply) return state.SkipWithError("refused");
    const std::string phase = editor.wait_terminal(json::parse_value(*reply).value()["jobId"].get<std::string>());
    if (phase != "completed") state.SkipWithError(phase.c_str());
  }
}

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
