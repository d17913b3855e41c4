// The speech client's cost over the bare worker: one ten-minute window
// recognised by run_speech_recognition_session (runtime check, worker start,
// initialize, recognize, release) beside the same worker driven over a pipe
// with the same two request lines, the same runtime and the same thread
// count. Runs alternate so drift hits both alike; the figure is the median
// wall time of the session over the bare worker's, minus one. Also times the
// whole ordinary job (FFmpeg cut, recognition, document) over the same audio.
//
//   speech_client_bench [--build-dir DIR] [--runs N] [--seconds S]
//
// The process and its children are kept on three processors, so the worker
// runs one computation thread in both arms.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "../../tests/nle_jobs/recording_host.h"
#include "vexlo/core/error_text.h"
#include "vexlo/core/json.h"
#include "vexlo/nle/speech/ordinary.h"
#include "vexlo/nle/speech/protocol.h"
#include "vexlo/nle/speech/session.h"

// Handed to both spawn calls below, so the children inherit this process's environment.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace vexlo::nle::speech;

// Segments of about 28 s, as real speech gives.
constexpr const char* kScript = "ts:20,text: hello,text: world,text: the,text: speech,text: test,ts:1400,eot";

// Runs a preparation command found through PATH and waits for it. The pointers in args point into
// argv's own strings, which therefore must stay unchanged until the spawn. A failed start, a
// signal or a non-zero exit ends the whole bench, since later steps need the file the command
// writes.
void run(std::vector<std::string> argv) {
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) std::exit(2);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s failed\n", argv[0].c_str());
    std::exit(2);
  }
}

// Takes the three lowest processors of those already allowed, so an outer taskset is respected:
// with 4 to 11 allowed it keeps 4, 5 and 6. With fewer than three it keeps them all, and if the
// mask can't be read nothing changes.
void keep_on_three_processors() {
  cpu_set_t allowed, three;
  CPU_ZERO(&three);
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return;
  int taken = 0;
  for (int cpu = 0; cpu < CPU_SETSIZE && taken < 3; ++cpu)
    if (CPU_ISSET(cpu, &allowed)) {
      CPU_SET(cpu, &three);
      ++taken;
    }
  sched_setaffinity(0, sizeof three, &three);
}

// The worker started over pipes, asked to initialize and recognize, and
// ended when it has answered: what any client must do at the least.
double bare_worker_seconds(const fs::path& worker, const fs::path& model, const fs::path& wav) {
  // The clock starts before the pipes and the spawn and is read after waitpid, so process start
  // and exit both count, as they do for the session.
  const auto start = Clock::now();
  int in[2], out[2];
  // Close-on-exec keeps the parent's pipe ends out of the worker. If it inherited in[1], it would
  // hold its own input open and never see it end. The adddup2 copies on descriptors 0 and 1 do
  // survive exec.
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) std::exit(2);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const std::string path = worker.string();
  char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, environ) != 0) std::exit(2);
  posix_spawn_file_actions_destroy(&actions);
  // The parent drops the worker's ends. With out[1] still open here, reading would block instead
  // of reporting the end if the worker died.
  close(in[0]);
  close(out[1]);
  // Both requests are sent at once without waiting for the first answer; the ids "i" and "r" tell
  // the replies apart.
  const std::string lines =
      vexlo::json::to_compact({{"protocolVersion", 1}, {"id", "i"}, {"command", "initialize"},
                               {"modelPath", model.string()}, {"backend", "cpu"}, {"threads", default_speech_threads()}}) +
      "\n" +
      vexlo::json::to_compact({{"protocolVersion", 1}, {"id", "r"}, {"command", "recognize"},
                               {"wavPath", wav.string()}, {"language", "en"}, {"prompt", ""}}) +
      "\n";
  if (write(in[1], lines.data(), lines.size()) != static_cast<ssize_t>(lines.size())) std::exit(2);
  FrameReader frames(out[0]);
  for (;;) {
    auto frame = frames.next(kMaxFrameBytes);
    if (!frame || !*frame) std::exit(3);
    auto event = parse_event(**frame);
    // Answers to "i" and progress events are passed over; the first other event for "r" ends the
    // wait.
    if (event && event->id == "r" && event->type != EventType::Progress) break;
  }
  // Closing the worker's input comes before waitpid, because a worker that reads until its input
  // ends would otherwise never exit and both sides would wait.
  close(in[1]);
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double session_seconds(const SpeechRuntimeRoots& roots, const fs::path& model, const fs::path& wav,
                       std::uint64_t duration_us) {
  const auto start = Clock::now();
  vexlo::jobs::JobProgress p;
  p.job_id = "bench";
  // A fresh job for each call, so no run starts from the state an earlier one left.
  auto job = std::make_shared<vexlo::jobs::BackgroundJob>(p, 0);
  {
    // The inner block destroys the session before the clock is read below, so releasing it is part
    // of the measured time. Moving the reading inside would leave that cost out.
    auto session = create_speech_session(roots, job, model, true);
    if (!session) std::exit(3);
    auto raw = run_speech_recognition_session(**session, wav, "en", "", duration_us, {1, 1, 0}, nullptr);
    if (!raw) {
      std::fprintf(stderr, "%s\n", vexlo::text_of_error(raw.error()).c_str());
      std::exit(3);
    }
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Sorts its own copy, so the caller keeps the run order. An even count averages the middle two: 4,
// 1, 3, 2 gives 2.5. The list must not be empty.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  // Defaults to the folder of the running binary, with links resolved, whatever the current
  // directory is.
  fs::path build = fs::canonical("/proc/self/exe").parent_path();
  int runs = 3;
  int seconds = 600;
  // Arguments are read strictly in pairs, so one stray word shifts all the flags after it out of
  // place.
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string arg = argv[i];
    if (arg == "--build-dir") build = argv[i + 1];
    else if (arg == "--runs") runs = std::atoi(argv[i + 1]);
    else if (arg == "--seconds") seconds = std::atoi(argv[i + 1]);
  }
  // Must come before the first child is started, because children inherit the processor mask at
  // spawn.
  keep_on_three_processors();
  const fs::path dir = fs::temp_directory_path() / ("speech-client-bench-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const fs::path generator = fs::path(VEXLO_SOURCE_DIR) / "tools/make-test-models/make_test_models.py";
  const fs::path model = dir / "ggml-tiny-dims.bin";
  run({"python3", generator.string(), "whisper", model.string(), "--dims", "tiny", "--script", kScript});
  run({"espeak-ng", "-w", (dir / "raw.wav").string(),
       "The quick brown fox jumps over the lazy dog. Speech recognition turns spoken words into text."});
  const fs::path wav = dir / "speech.wav";
  // Loops the short spoken clip without end and cuts it at the wanted length, as 16 kHz mono
  // 16-bit samples: 600 s is 19.2 million bytes of sound.
  run({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-stream_loop", "-1", "-i", (dir / "raw.wav").string(), "-t",
       std::to_string(seconds), "-ar", "16000", "-ac", "1", "-c:a", "pcm_s16le", wav.string()});
  // Widened before multiplying, since 3000 s is already 3,000,000,000 microseconds, more than a
  // 32-bit int holds.
  const std::uint64_t duration_us = static_cast<std::uint64_t>(seconds) * 1000000;
  const SpeechRuntimeRoots roots = speech_runtime_roots(build, std::nullopt);
  const fs::path worker = build / "whisper-runtime" / "cpu" / "vexlo-whisper-worker";

  std::vector<double> bare, client;
  for (int r = 0; r < runs; ++r) {
    bare.push_back(bare_worker_seconds(worker, model, wav));
    client.push_back(session_seconds(roots, model, wav, duration_us));
    std::printf("run %d: bare worker %.2f s, session %.2f s\n", r + 1, bare.back(), client.back());
    std::fflush(stdout);
  }
  const double b = median(bare), c = median(client);
  std::printf("threads %u, %d s of audio, %d runs each\n", default_speech_threads(), seconds, runs);
  // With medians of 50 s bare and 51 s for the session this prints +2.00 %. A negative figure
  // means the session was the faster one.
  std::printf("median wall: bare worker %.2f s, run_speech_recognition_session %.2f s, client overhead %+.2f %%\n", b, c,
              (c / b - 1) * 100);

  // The job below holds plain pointers to app and output, and app is built on host, so all three
  // are declared here to outlive the run.
  vexlo::nle::testing::RecordingHost host;
  vexlo::commands::App app(host);
  PackageCaptionOutput output;
  OrdinarySpeechJob job;
  vexlo::jobs::JobProgress p;
  p.job_id = "captions-bench-1";
  // The job's total is in microseconds of audio, the same figure as duration_us.
  p.total = static_cast<double>(duration_us);
  job.app = &app;
  job.job = std::make_shared<vexlo::jobs::BackgroundJob>(p, 0);
  job.project_root = dir / "package";
  fs::create_directories(job.project_root);
  job.source = vexlo::media::MediaInputPath{wav.string()};
  job.model_path = model;
  job.model_id = "tiny-dims";
  job.duration_us = duration_us;
  job.language = "en";
  job.cpu_only = true;
  job.roots = roots;
  job.output = &output;
  job.ffmpeg = "/usr/bin/ffmpeg";
  const auto start = Clock::now();
  auto done = run_ordinary_speech_job(job);
  const double whole = std::chrono::duration<double>(Clock::now() - start).count();
  // The error text is a temporary that lives until the end of this whole statement, so its c_str()
  // is still valid while printf reads it.
  std::printf("whole ordinary job (FFmpeg cut, recognition, document): %.2f s%s\n", whole,
              done ? "" : (" FAILED: " + vexlo::text_of_error(done.error())).c_str());
  // Removes the model, the sound and the job's package folder, whether the job succeeded or not;
  // the result only decides the exit code.
  fs::remove_all(dir);
  return done ? 0 : 1;
}
