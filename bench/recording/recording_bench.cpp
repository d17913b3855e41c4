// Recording a 1920×1080 screen at 60 fps with moving content for a minute:
// our engine and `ffmpeg -f x11grab` with libx264 at the same preset, tune,
// bitrate and key-frame interval, one after the other in one run. Reports
// CPU seconds (user + system of each recorder's process), frames written,
// dropped frames and ffmpeg's duplicates (each recorder's own count), frames
// repeating a painted frame and painted frames missing from each output
// (both read from the pictures).
//
// Run on a 1920×1080 display (tests/run_isolated.sh --xvfb gives one):
//   recording_bench [seconds]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <regex>
#include <set>
#include <string>

#include "moving_painter.h"
#include "vexlo/recording/recording_worker.h"
#include "vexlo/recording/recording_writer.h"

namespace {

namespace stdfs = std::filesystem;
using namespace vexlo;
using namespace std::chrono;

constexpr int kW = 1920, kH = 1080, kFps = 60;

struct Run {
  double cpu_seconds = 0;
  std::string log;
};

double cpu_of(const rusage& u) {
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Runs `body` in a child process with its standard error in a file.
template <class F>
Run in_child(const stdfs::path& log, F body) {
  const pid_t pid = fork();
  if (pid == 0) {
    std::freopen(log.c_str(), "w", stderr);
    _exit(body());
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  Run run{cpu_of(usage), {}};
  if (FILE* f = std::fopen(log.c_str(), "r")) {
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) run.log.append(buf, n);
    std::fclose(f);
  }
  return run;
}

// The painter's frame numbers found in a video, read from its counter cells.
std::set<std::uint64_t> painted_frames(const stdfs::path& video, std::uint64_t& frames) {
  std::set<std::uint64_t> seen;
  frames = 0;
  const std::string command = "ffmpeg -v error -i '" + video.string() +
                              "' -vf format=gray,crop=320:1:0:" + std::to_string(kH - 10) + " -f rawvideo -pix_fmt gray -";
  FILE* p = popen(command.c_str(), "r");
  if (!p) return seen;
  unsigned char row[320];
  while (std::fread(row, 1, sizeof row, p) == sizeof row) {
    ++frames;
    std::uint64_t n = 0;
    for (int bit = 0; bit < 16; ++bit)
      if (row[bit * 20 + 10] < 128) n |= std::uint64_t{1} << bit;
    seen.insert(n);
  }
  pclose(p);
  return seen;
}

std::uint64_t missing(const std::set<std::uint64_t>& seen) {
  if (seen.size() < 2) return 0;
  return (*seen.rbegin() - *seen.begin() + 1) - seen.size();
}

// The machine's one-minute load: both recorders need a core or two and the
// X server its own, so figures from a busy machine are read beside it.
std::string load_average() {
  std::string text;
  if (FILE* f = std::fopen("/proc/loadavg", "r")) {
    char buf[64] = {};
    if (std::fgets(buf, sizeof buf, f)) text = buf;
    std::fclose(f);
  }
  return text.substr(0, text.find(' '));
}

std::uint64_t number_after(const std::string& text, const std::string& key) {
  std::uint64_t last = 0;
  const std::regex re(key + "=\\s*([0-9]+)");
  for (std::sregex_iterator it(text.begin(), text.end(), re), end; it != end; ++it) last = std::stoull((*it)[1]);
  return last;
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds_to_record = argc > 1 ? std::atoi(argv[1]) : 60;
  const char* display = std::getenv("DISPLAY");
  if (!display) {
    std::cerr << "recording_bench needs a 1920x1080 display\n";
    return 2;
  }
  const stdfs::path dir = stdfs::temp_directory_path() / ("vexlo-recording-bench-" + std::to_string(getpid()));
  stdfs::create_directories(dir);
  recording::MovingPainter painter(kW, kH);
  if (!painter.ok()) return 2;
  std::this_thread::sleep_for(milliseconds(500));
  const auto params = recording::recording_encoder_parameters("high", "h264", kFps, kW, kH);

  const std::string load_before = load_average();
  Run ours = in_child(dir / "ours.log", [&] {
    recording::RecordingWorkerInputs in;
    in.target = {false, 0, 0, 0, 0, kW, kH, 1.0f};
    in.settings.countdownSeconds = 0;
    in.settings.captureSystemAudio = false;
    in.settings.fps = kFps;
    in.directory = dir;
    in.base = "ours";
    std::thread stopper([&, stop = in.handles.stop] {
      std::this_thread::sleep_for(milliseconds(1200) + seconds(seconds_to_record));
      stop->store(true);
    });
    bool may_exist = false;
    auto result = recording::run_recording_worker(in, may_exist);
    stopper.join();
    if (!result) std::cerr << result.error().message << '\n';
    return result.ok() ? 0 : 1;
  });
  const std::string bitrate = std::to_string(params.bitrate);
  Run theirs = in_child(dir / "ffmpeg.log", [&] {
    const std::string size = std::to_string(kW) + "x" + std::to_string(kH);
    const std::string duration = std::to_string(seconds_to_record);
    execlp("ffmpeg", "ffmpeg", "-hide_banner", "-nostats", "-loglevel", "info", "-f", "x11grab", "-framerate", "60",
           "-video_size", size.c_str(), "-i", display, "-t", duration.c_str(), "-c:v", "libx264", "-preset",
           "veryfast", "-tune", "zerolatency", "-b:v", bitrate.c_str(), "-maxrate", bitrate.c_str(), "-bufsize",
           bitrate.c_str(), "-g", "60", "-bf", "0", "-pix_fmt", "yuv420p", "-y", (dir / "ffmpeg.mp4").c_str(),
           static_cast<char*>(nullptr));
    return 127;
  });

  const std::string load_after = load_average();
  std::uint64_t our_frames = 0, their_frames = 0;
  const auto our_seen = painted_frames(dir / "ours.mp4", our_frames);
  const auto their_seen = painted_frames(dir / "ffmpeg.mp4", their_frames);
  const std::regex summary("dropped_frames=([0-9]+).*cadence_rejected_input_frames=([0-9]+)");
  std::smatch m;
  std::uint64_t our_dropped = 0, our_rejected = 0;
  if (std::regex_search(ours.log, m, summary)) {
    our_dropped = std::stoull(m[1]);
    our_rejected = std::stoull(m[2]);
  }
  const std::uint64_t expected = static_cast<std::uint64_t>(seconds_to_record) * kFps;
  // Repeated: frames that show a painted frame an earlier frame showed,
  // counted the same way in both outputs.
  auto repeats = [](std::uint64_t frames, const std::set<std::uint64_t>& seen) {
    return frames > seen.size() ? frames - seen.size() : 0;
  };

  std::printf("recorder  cpu_s   frames  dropped  dup  repeated  painted_missing\n");
  std::printf("vexlo     %6.2f  %6llu  %7llu  %3s  %8llu  %15llu\n", ours.cpu_seconds,
              static_cast<unsigned long long>(our_frames), static_cast<unsigned long long>(our_dropped), "-",
              static_cast<unsigned long long>(repeats(our_frames, our_seen)),
              static_cast<unsigned long long>(missing(our_seen)));
  std::printf("ffmpeg    %6.2f  %6llu  %7llu  %3llu  %8llu  %15llu\n", theirs.cpu_seconds,
              static_cast<unsigned long long>(their_frames),
              static_cast<unsigned long long>(number_after(theirs.log, "drop")),
              static_cast<unsigned long long>(number_after(theirs.log, "dup")),
              static_cast<unsigned long long>(repeats(their_frames, their_seen)),
              static_cast<unsigned long long>(missing(their_seen)));
  // Pictures the cadence turned away as early: each one is a painted frame
  // lost beside a repeat.
  std::printf("vexlo cadence-rejected pictures %llu\n", static_cast<unsigned long long>(our_rejected));
  std::printf("load average %s before, %s after (%u processors)\n", load_before.c_str(), load_after.c_str(),
              std::thread::hardware_concurrency());
  std::printf("expected frames %llu; cpu ratio vexlo/ffmpeg %.2f\n", static_cast<unsigned long long>(expected),
              theirs.cpu_seconds > 0 ? ours.cpu_seconds / theirs.cpu_seconds : 0.0);
  if (our_frames == 0) std::cerr << ours.log;
  stdfs::remove_all(dir);
  return 0;
}
