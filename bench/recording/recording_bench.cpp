// Recording a 1920×1080 screen at 60 fps with moving content for a minute:
// our engine and `ffmpeg -f x11grab` with libx264 at the same preset, tune,
// bitrate and key-frame interval, in turn in one run, as many repetitions as asked. Reports
// CPU seconds (user + system of each recorder's process), frames written,
// dropped frames and ffmpeg's duplicates (each recorder's own count, ours
// with its lines on pictures its writer had no room for), frames
// repeating a painted frame and painted frames missing from each output
// (both read from the pictures).
//
// Run on a 1920×1080 display (tests/run_isolated.sh --xvfb gives one):
//   recording_bench [seconds] [repetitions]
// Pin it (and its display) to a few cores on a shared machine:
//   taskset -c 8-13 tests/run_isolated.sh --xvfb build/recording_bench 60 2
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <regex>
#include <set>
#include <thread>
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
  std::fflush(stdout);  // or the child prints what is buffered again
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

struct Row {
  double cpu_seconds = 0;
  std::uint64_t frames = 0, dropped = 0, dup = 0, repeated = 0, painted_missing = 0, rejected = 0;
  std::string load;
  // The recorder's own lines about pictures its writer had no room for.
  std::string drops;
};

std::string writer_queue_lines(const std::string& log) {
  std::string lines;
  std::size_t at = 0;
  while ((at = log.find("[video] writer queue", at)) != std::string::npos) {
    const std::size_t end = log.find('\n', at);
    lines += "        " + log.substr(at, end == std::string::npos ? std::string::npos : end - at) + "\n";
    at = end == std::string::npos ? log.size() : end;
  }
  return lines;
}

Row measure(const Run& run, const stdfs::path& video) {
  Row row;
  row.cpu_seconds = run.cpu_seconds;
  const auto seen = painted_frames(video, row.frames);
  // Repeated: frames that show a painted frame an earlier frame showed,
  // counted the same way in both outputs.
  row.repeated = row.frames > seen.size() ? row.frames - seen.size() : 0;
  row.painted_missing = missing(seen);
  return row;
}

Row record_ours(const stdfs::path& dir, int seconds_to_record) {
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
  Row row = measure(ours, dir / "ours.mp4");
  row.load = load_before + "/" + load_average();
  // Every picture the recorder lost: at the source, at the writer's queue
  // (both in dropped_frames) and turned away by the cadence.
  row.dropped = number_after(ours.log, "dropped_frames");
  row.rejected = number_after(ours.log, "cadence_rejected_input_frames");
  row.drops = writer_queue_lines(ours.log);
  if (row.frames == 0) std::cerr << ours.log;
  stdfs::remove(dir / "ours.mp4");
  return row;
}

Row record_ffmpeg(const stdfs::path& dir, int seconds_to_record, const char* display) {
  const auto params = recording::recording_encoder_parameters("high", "h264", kFps, kW, kH);
  const std::string bitrate = std::to_string(params.bitrate);
  const std::string load_before = load_average();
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
  Row row = measure(theirs, dir / "ffmpeg.mp4");
  row.load = load_before + "/" + load_average();
  row.dropped = number_after(theirs.log, "drop");
  row.dup = number_after(theirs.log, "dup");
  stdfs::remove(dir / "ffmpeg.mp4");
  return row;
}

void print_row(const char* name, int repetition, const Row& row, const Row* against) {
  std::printf("%-7s %3d  %6.2f  %6llu  %7llu  %3llu  %8llu  %15llu  %8llu  ", name, repetition, row.cpu_seconds,
              static_cast<unsigned long long>(row.frames), static_cast<unsigned long long>(row.dropped),
              static_cast<unsigned long long>(row.dup), static_cast<unsigned long long>(row.repeated),
              static_cast<unsigned long long>(row.painted_missing), static_cast<unsigned long long>(row.rejected));
  if (against && against->cpu_seconds > 0)
    std::printf("%5.2f", row.cpu_seconds / against->cpu_seconds);
  else
    std::printf("%5s", "-");
  std::printf("  %s\n%s", row.load.c_str(), row.drops.c_str());
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds_to_record = argc > 1 ? std::atoi(argv[1]) : 60;
  const int repetitions = argc > 2 ? std::max(1, std::atoi(argv[2])) : 2;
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

  cpu_set_t cores;
  CPU_ZERO(&cores);
  sched_getaffinity(0, sizeof cores, &cores);
  std::printf("expected frames %llu; %d of %u processors; load is the one-minute load before/after each recording\n",
              static_cast<unsigned long long>(seconds_to_record) * kFps, CPU_COUNT(&cores),
              std::thread::hardware_concurrency());
  std::printf("recorder rep  cpu_s   frames  dropped  dup  repeated  painted_missing  rejected  ratio  load\n");
  // Ours and ffmpeg's in turn, so a change in the machine's load between
  // repetitions falls on both alike.
  for (int rep = 1; rep <= repetitions; ++rep) {
    const Row ours = record_ours(dir, seconds_to_record);
    const Row theirs = record_ffmpeg(dir, seconds_to_record, display);
    print_row("vexlo", rep, ours, &theirs);
    print_row("ffmpeg", rep, theirs, nullptr);
  }
  stdfs::remove_all(dir);
  return 0;
}
