// The scrubbing light copies: one of a 3-second 1080p ProRes 4444 clip with
// alpha (as a motion template's master is) and one of a 3-second 1080p H.264
// recording, each made as the program makes it, then read back picture by
// picture as the scrubbing reader does (one thread, every picture of the
// copy in a shuffled order). Beside the wall time each reports the maker's
// processor seconds ("cpu_s", user and system of the FFmpeg child) and, for
// the reading, the reader's own ("read_cpu_s"): a copy exists to be cheap
// to make and cheaper still to read.
//
//   media_light_copy_bench [--benchmark_filter=...]
// The files live in $VEXLO_BENCH_TMP, else the system's temporary folder.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "vexlo/media/light_copy.h"
#include "vexlo/media/scrub_decoder.h"

namespace {

namespace stdfs = std::filesystem;
using namespace vexlo;

double seconds_of(const rusage& r) {
  return double(r.ru_utime.tv_sec + r.ru_stime.tv_sec) + double(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

double processor_seconds(int who) {
  rusage r{};
  ::getrusage(who, &r);
  return seconds_of(r);
}

// Never destroyed: the exit handler that removes it runs after the
// program's statics are gone.
const stdfs::path& scratch() {
  static const stdfs::path* const dir = new stdfs::path([] {
    const char* env_base = std::getenv("VEXLO_BENCH_TMP");
    const stdfs::path base = env_base && *env_base ? stdfs::path(env_base) : stdfs::temp_directory_path();
    stdfs::path d = base / ("vexlo-light-copy-bench-" + std::to_string(::getpid()));
    stdfs::create_directories(d);
    // Moving pictures under a soft-edged box of alpha; the recording the
    // same pictures without it.
    const std::string pictures =
        "testsrc2=s=1920x1080:r=30:d=3,format=yuva444p[c];color=c=black:s=1920x1080:r=30:d=3,format=gray,"
        "drawbox=x=400:y=200:w=1000:h=600:c=white:t=fill,boxblur=20[a];[c][a]alphamerge";
    const std::string make = "ffmpeg -v error -nostdin -y -f lavfi -i '" + pictures +
                             "' -c:v prores_ks -profile:v 4444 -pix_fmt yuva444p10le '" + (d / "overlay.mov").string() +
                             "' && ffmpeg -v error -nostdin -y -f lavfi -i testsrc2=s=1920x1080:r=30:d=3 -c:v libx264 "
                             "-pix_fmt yuv420p '" + (d / "recording.mp4").string() + "'";
    if (std::system(make.c_str()) != 0) std::abort();
    return d;
  }());
  static const bool removed_at_exit = [] {
    return std::atexit([] {
      std::error_code ec;
      stdfs::remove_all(*dir, ec);
    }) == 0;
  }();
  (void)removed_at_exit;
  return *dir;
}

void BM_MakeLightCopy(benchmark::State& state, const char* source, media::LightPictures pictures) {
  const stdfs::path input = scratch() / source;
  const stdfs::path output = scratch() / (pictures == media::LightPictures::WithAlpha ? "copy.mov" : "copy.mp4");
  double processor = 0;
  for (auto _ : state) {
    const double before = processor_seconds(RUSAGE_CHILDREN);
    bool made = false;
    {
      auto child = media::start_light_copy(input.string(), output, std::nullopt, pictures);
      if (!child.ok()) {
        state.SkipWithError(child.error().code.c_str());
        return;
      }
      auto status = runtime::poll_media_job(*child);
      while (status.ok() && !status->exited) {
        ::usleep(10'000);
        status = runtime::poll_media_job(*child);
      }
      made = status.ok() && status->exit_code == 0;
    }
    // The child is reaped (and its time counted) as its handle goes.
    if (!made) {
      state.SkipWithError("the light copy failed");
      return;
    }
    processor += processor_seconds(RUSAGE_CHILDREN) - before;
  }
  state.counters["cpu_s"] = processor / double(state.iterations());
  std::error_code ec;
  state.counters["bytes"] = double(stdfs::file_size(output, ec));
}

void BM_ReadLightCopy(benchmark::State& state, const char* copy) {
  const stdfs::path path = scratch() / copy;
  std::error_code ec;
  if (!stdfs::is_regular_file(path, ec)) {
    state.SkipWithError("no copy: run the making benchmark first");
    return;
  }
  std::vector<std::int64_t> times;
  for (int i = 0; i < 90; ++i) times.push_back(std::int64_t(i) * 1'000'000 / 30);
  std::shuffle(times.begin(), times.end(), std::mt19937(5));
  double processor = 0;
  for (auto _ : state) {
    const double before = processor_seconds(RUSAGE_THREAD);
    auto reader = media::ScrubDecoder::open(path.string(), 1);
    if (!reader.ok()) {
      state.SkipWithError(reader.error().code.c_str());
      return;
    }
    for (std::int64_t t : times)
      if (!(*reader)->picture_at(t, 0).ok()) {
        state.SkipWithError("a picture was not read");
        return;
      }
    processor += processor_seconds(RUSAGE_THREAD) - before;
  }
  state.counters["read_cpu_s"] = processor / double(state.iterations());
}

BENCHMARK_CAPTURE(BM_MakeLightCopy, with_alpha, "overlay.mov", media::LightPictures::WithAlpha)
    ->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReadLightCopy, with_alpha, "copy.mov")->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MakeLightCopy, colour, "recording.mp4", media::LightPictures::Colour)
    ->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReadLightCopy, colour, "copy.mp4")->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
