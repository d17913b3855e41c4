// Audio synchronisation of two 10-minute recordings (espeak-ng speech, each
// with noise and filtering of its own; the other 3.2171 s late with a clock
// 30 ppm fast) through nle_sync_audio, with the decode and the alignment
// timed apart, beside numpy's full-signal FFT cross-correlation of the same
// decoded samples. Prints one table: error in ms against the true lag where
// each method measures it, drift, wall times.
//
//   nle_audio_sync_bench          (VEXLO_BENCH_MINUTES, default 10)
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <thread>

#include "commands/call_and_wait.h"
#include "media/no_host.h"
#include "vexlo/commands/dispatcher.h"
#include "vexlo/commands/table.h"
#include "vexlo/media/local_media_registry.h"
#include "vexlo/media/media_scheme_binding.h"
#include "vexlo/media/package_approvals.h"
#include "vexlo/nle/audio/audio_commands.h"
#include "vexlo/nle/audio/sync_decode.h"
#include "vexlo/nle/audio_sync/alignment.h"
#include "vexlo/jobs/job_registry.h"
#include "vexlo/update_safety/update_safety.h"
#include "../nle_jobs/editor_bench.h"

namespace {

using namespace vexlo;
namespace stdfs = std::filesystem;
using Clock = std::chrono::steady_clock;
// Ground truth for the error columns, in microseconds. It has to match the `adelay=154421S` filter
// in `main`: 154421 samples at 48000 Hz last 3.217104 s, within 5 µs of this value, far below the
// millisecond figures printed.
constexpr double kDelayUs = 3'217'100.0;
// The same ratio as `aresample=100000,asetrate=100003` in `main`; change both together, or the
// errors are measured against the wrong truth.
constexpr double kSpeed = 100'003.0 / 100'000.0;  // the other clock, 30 ppm fast

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

bool sh(const std::string& cmd) { return std::system(cmd.c_str()) == 0; }

// The fixed seed gives the same word sequence on every run, so runs can be compared. Speech
// shorter than the recording is padded with silence by `apad` in `main`, and longer speech is cut
// by `-t`.
std::string make_speech(const std::string& dir, int minutes) {
  const char* words[] = {"the", "quick", "brown", "fox", "jumps", "over", "seven", "lazy", "dogs", "while", "bright",
                         "copper", "kettles", "whistle", "loudly", "near", "quiet", "harbour", "walls", "every",
                         "morning", "painters", "gather", "yellow", "ochre", "under", "ancient", "bridges", "and",
                         "sing", "about", "distant", "mountains", "river", "stones", "silver", "lanterns", "glow"};
  std::mt19937 gen(7);
  std::string text;
  for (int i = 0; i < minutes * 200; ++i) {
    text += words[gen() % (sizeof words / sizeof *words)];
    text += gen() % 9 == 0 ? ". " : " ";
  }
  // The temporary stream closes at the end of this statement, so the text is on disk before
  // espeak-ng opens it.
  std::ofstream(dir + "/speech.txt") << text;
  sh("espeak-ng -s 190 -w '" + dir + "/speech.wav' -f '" + dir + "/speech.txt'");
  return dir + "/speech.wav";
}

// Reads raw 16-bit samples with no header. An odd last byte is dropped, and a file that can't be
// opened gives an empty vector.
std::vector<std::int16_t> read_samples(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  std::vector<std::int16_t> out(bytes.size() / 2);
  std::memcpy(out.data(), bytes.data(), out.size() * 2);
  return out;
}

// An editor with only the audio commands registered; the one `states` object fills all five state
// parameters.
struct Editor : bench::BenchEditor {
  Editor() : BenchEditor([](commands::CommandTable& table, app::ProgramStates& states) { nle::audio::register_nle_audio_commands(table, states, states, states, states, states); }) {}
};

}  // namespace

int main() {
  const int minutes = std::getenv("VEXLO_BENCH_MINUTES") ? std::atoi(std::getenv("VEXLO_BENCH_MINUTES")) : 10;
  const auto folder = bench::make_bench_folder("vexlo-sync-bench");
  if (!folder) return 1;
  const std::string dir = folder->folder;
  const std::string speech = make_speech(dir, minutes);
  const std::string seconds = std::to_string(minutes * 60);
  const std::string ref = dir + "/ref.m4a", other = dir + "/other.m4a";
  // Ends in an open `s=` so that each command below appends its own seed, 1 or 2, and the two
  // noises differ. The noise runs 30 s past the recording (630 s for 10 minutes), because `amix`
  // stops at its shortest input and the speech is padded without end.
  const std::string noise = " -f lavfi -i anoisesrc=d=" + std::to_string(minutes * 60 + 30) + ":c=pink:r=48000:a=0.03:s=";
  sh("ffmpeg -v error -nostdin -y -i '" + speech + "'" + noise + "1 -filter_complex \"[0:a]aresample=48000,"
     "highpass=f=120,apad[s];[s][1:a]amix=inputs=2:duration=shortest\" -t " + seconds + " -c:a aac '" + ref + "'");
  // `asetrate` relabels 100000 samples per second as 100003, which shortens the speech without
  // resampling it. The delay comes after the return to 48000 Hz, so it is counted in 48000 Hz
  // samples and the speed change doesn't scale it.
  sh("ffmpeg -v error -nostdin -y -i '" + speech + "'" + noise + "2 -filter_complex \"[0:a]aresample=100000,"
     "asetrate=100003,aresample=48000,adelay=154421S,lowpass=f=3400,volume=0.7,apad[s];[s][1:a]amix=inputs=2:"
     "duration=shortest\" -t " + seconds + " -c:a aac '" + other + "'");

  Editor editor;
  const std::string root = stdfs::canonical(folder->root).string();
  auto registry = editor.states.media_registry;
  auto token = editor.open_package(root);
  (void)registry->admit_media_file(*token, ref, media::MediaKind::Audio);
  (void)registry->admit_media_file(*token, other, media::MediaKind::Audio);
  // Widened before multiplying, since the product in microseconds outgrows 32 bits from 72 minutes
  // on.
  const std::uint64_t duration = static_cast<std::uint64_t>(minutes) * 60'000'000ull;
  auto input = [&](const char* id, const std::string& path) {
    return json::Value{{"clipId", id}, {"assetId", id}, {"assetPath", path}, {"sourceStartUs", 0},
                       {"sourceDurationUs", duration}};
  };
  const json::Value request{{"request",
                             {{"projectPath", root}, {"reference", input("ref", ref)}, {"others", {input("other", other)}}}}};
  // Started before the request is sent, so the job time covers the command call as well, plus up
  // to about one 5 ms polling pause at the end.
  const auto job_start = Clock::now();
  const std::string reply = editor.reply("nle_sync_audio", request);
  const std::string job_id = json::parse_value(reply).value().value("jobId", "");
  vexlo::jobs::JobProgress done;
  for (;;) {
    done = editor.state->get_job(job_id).value();
    if (vexlo::jobs::is_terminal_phase(done.phase)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const double job_s = seconds_since(job_start);
  // A terminal phase may also be a failure; the presence of a result is what decides.
  if (!done.audio_sync) {
    std::printf("job ended %s: %s\n", done.phase.c_str(), done.error.value_or("").c_str());
    return 1;
  }
  const auto r = (*done.audio_sync)["results"][0];

  // The same decode and alignment timed apart.
  const auto decode_start = Clock::now();
  for (const auto& [in, out] : {std::pair{ref, dir + "/ref.s16"}, std::pair{other, dir + "/other.s16"}}) {
    std::string cmd = "ffmpeg";
    // Takes the library's own decoder arguments, so the samples match its settings, and swaps the
    // inherited descriptor and the pipe for file names. The lengths 17 and 8 include the quotes.
    // If either argument is no longer in the list, `replace` throws `out_of_range`.
    for (const std::string& a : nle::audio::build_sync_decode_args(false, 0, duration)) cmd += " '" + a + "'";
    cmd.replace(cmd.find("'/proc/self/fd/0'"), 17, "'" + in + "'");
    cmd.replace(cmd.rfind("'pipe:1'"), 8, "'" + out + "'");
    sh(cmd);
  }
  // The two decodes run one after the other, so this is their sum.
  const double decode_s = seconds_since(decode_start);
  const auto a = read_samples(dir + "/ref.s16"), b = read_samples(dir + "/other.s16");
  const auto align_start = Clock::now();
  const auto aligned = nle::audio_sync::align_audio(a, b, 8000, nle::audio_sync::AudioSyncConfig{});
  const double align_s = seconds_since(align_start);
  const auto& al = std::get<nle::audio_sync::AudioAlignment>(aligned);
  // The true lag where each method measures it: ours at the first fine
  // window's centre, numpy's as the average over the overlap.
  auto truth_at = [](double t_us) { return kDelayUs + t_us * (1.0 / kSpeed - 1.0); };
  const auto& p0 = al.points.front();
  // Combines the job's lag with the first window of the separate alignment, so both must start
  // from the same window. For a centre at 10 s the truth is 3217100 - 300 = 3216800 µs; a positive
  // error means the reported lag is too long.
  const double ours_err_ms = (r["lagUs"].get<double>() - truth_at(p0.window_start_us + p0.window_length_us / 2.0)) / 1000.0;

  const std::string peer_cmd = std::string("/usr/bin/python3 ") + VEXLO_PEER_SCRIPT + " '" + dir + "/ref.s16' '" + dir +
                               "/other.s16' > '" + dir + "/peer.txt'";
  double peer_lag = 0, peer_s = 0;
  // The script prints the lag in microseconds, then its seconds. If it fails, both stay 0 and the
  // numpy row shows an error near -3208 ms for 10 minutes.
  if (sh(peer_cmd)) std::ifstream(dir + "/peer.txt") >> peer_lag >> peer_s;
  // A lag that changes linearly averages to its value at the middle: at 300 s, 3217100 - 9000 =
  // 3208100 µs.
  const double peer_err_ms = (peer_lag - truth_at(duration / 2.0)) / 1000.0;

  std::printf("%d-minute recordings, other 3.2171 s late, clock 30 ppm fast (true drift %.2f ppm)\n", minutes,
              (1.0 / kSpeed - 1.0) * 1e6);
  std::printf("%-28s %10s %10s %12s %12s\n", "method", "error ms", "drift ppm", "decode s", "align s");
  std::printf("%-28s %10.3f %10.2f %12s %12s   (whole job %.2f s)\n", "nle_sync_audio", ours_err_ms,
              r["driftPpm"].get<double>(), "-", "-", job_s);
  // Only the drift and the times come from the separate run; the error repeats the job's figure.
  std::printf("%-28s %10.3f %10.2f %12.2f %12.3f\n", "decode + align_audio apart", ours_err_ms, al.drift_ppm, decode_s,
              align_s);
  std::printf("%-28s %10.3f %10s %12.2f %12.3f\n", "numpy full FFT xcorr", peer_err_ms, "-", decode_s, peer_s);
  stdfs::remove_all(dir);
  return 0;
}
