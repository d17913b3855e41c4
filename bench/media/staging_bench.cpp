// The private copy of a job input (the package's cache/media-inputs) beside
// `cp` of the same 2 GiB file on the same disk, and the media import's
// verified copy (copy_media_source) beside `cp` then `sha256sum` of it, each
// with its copy removed afterwards. Throughput is in bytes per second of
// real time.
//
//   media_staging_bench [--benchmark_filter=...]
// The files live in $VEXLO_BENCH_TMP, else the system's temporary folder.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "vexlo/media/held_media_child.h"
#include "vexlo/media/media_copy.h"
#include "vexlo/media/media_files.h"
#include "vexlo/media/media_staging.h"

namespace {

namespace stdfs = std::filesystem;
using namespace vexlo;

// The ull suffix keeps the product in 64 bits, as 2^31 does not fit an int. The size is a whole
// number of 8 MiB blocks, which the writing loop relies on to end exactly here.
constexpr std::uint64_t kSourceBytes = 2ull * 1024 * 1024 * 1024;

// Shared by the code that names the folder and the code that finds old ones; the process id must
// follow it directly.
constexpr std::string_view kScratchPrefix = "vexlo-staging-bench-";

// A run that was interrupted never reached its exit handler and left its
// 2 GiB source behind; the folders of runs no longer alive go first.
void remove_scratch_of_ended_runs(const stdfs::path& base) {
  std::error_code ec;
  // With the error code, a base folder that cannot be opened gives an empty loop instead of an
  // exception.
  for (const auto& entry : stdfs::directory_iterator(base, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(kScratchPrefix, 0) != 0) continue;
    const std::string pid_text = name.substr(kScratchPrefix.size());
    char* end = nullptr;
    const long pid = std::strtol(pid_text.c_str(), &end, 10);
    // The rest of the name must be a whole positive number: "4321" passes, "4321x" or nothing does
    // not. Zero and negative values would make kill address process groups.
    if (pid_text.empty() || *end != '\0' || pid <= 0) continue;
    // Signal 0 only asks whether the process exists. ESRCH alone proves it gone; EPERM means it
    // runs under another user, so its folder stays.
    if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    std::error_code ignored;
    stdfs::remove_all(entry.path(), ignored);
  }
}

// The first call writes the whole source, so each benchmark calls this before its loop. Old
// folders are cleared first, which frees their space before 2 GiB more are needed.
const stdfs::path& scratch() {
  static stdfs::path dir = [] {
    const char* env_base = std::getenv("VEXLO_BENCH_TMP");
    const stdfs::path base = env_base && *env_base ? stdfs::path(env_base) : stdfs::temp_directory_path();
    remove_scratch_of_ended_runs(base);
    stdfs::path d = base / (std::string(kScratchPrefix) + std::to_string(::getpid()));
    stdfs::create_directories(d / "Bench.vexlo");
    // Incompressible bytes, written once for every benchmark.
    std::vector<char> block(8 << 20);
    // A fixed seed, so each run copies the same bytes.
    std::mt19937_64 random(7);
    for (std::size_t i = 0; i + 8 <= block.size(); i += 8) {
      std::uint64_t v = random();
      std::memcpy(block.data() + i, &v, 8);
    }
    int fd = ::open((d / "source.mp4").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    // 256 rounds of the same 8 MiB block. A short write, such as on a full disk, aborts. The fsync
    // afterwards keeps the source's own write-back from running into the first measurement.
    for (std::uint64_t done = 0; done < kSourceBytes; done += block.size())
      if (::write(fd, block.data(), block.size()) != static_cast<ssize_t>(block.size())) std::abort();
    ::fsync(fd);
    ::close(fd);
    std::atexit([] {
      std::error_code ec;
      stdfs::remove_all(dir, ec);
    });
    return d;
  }();
  return dir;
}

// Size and modification time are read through the descriptor that is handed over, so they describe
// the opened file even if the path changes. The returned source owns the descriptor.
media::HeldMediaSource held_source(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  auto facts = media::read_file_facts(fd);
  return media::HeldMediaSource{path, facts->modified, facts->size, fs::UniqueFd(fd), media::MediaKind::Video};
}

void BM_StageMediaInputCopy(benchmark::State& state) {
  const stdfs::path dir = scratch();
  media::LocalMediaRegistry registry;
  auto token = *registry.begin_media_owner_epoch("bench", (dir / "Bench.vexlo").string());
  for (auto _ : state) {
    // The source is opened anew each round because the call takes over the handle; that small cost
    // is timed.
    auto copy = media::stage_media_input_copy((dir / "Bench.vexlo").string(), held_source((dir / "source.mp4").string()),
                                              registry, token);
    if (!copy.ok()) {
      state.SkipWithError(copy.error().code.c_str());
      return;
    }
    // Cleaning up is off the clock, and doing it each round avoids piling up 2 GiB copies.
    state.PauseTiming();
    (void)media::stage_cleanup_error(*copy);
    state.ResumeTiming();
  }
  // Three rounds make 6,442,450,944 bytes, which needs the 64-bit type.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSourceBytes));
}

void BM_Cp(benchmark::State& state) {
  const stdfs::path dir = scratch();
  // The quotes let the paths contain spaces.
  const std::string command = "cp '" + (dir / "source.mp4").string() + "' '" + (dir / "copy.mp4").string() + "'";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("cp failed");
      return;
    }
    state.PauseTiming();
    stdfs::remove(dir / "copy.mp4");
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSourceBytes));
}

void BM_CopyMediaSource(benchmark::State& state) {
  const stdfs::path dir = scratch();
  media::LocalMediaRegistry registry;
  auto token = *registry.begin_media_owner_epoch("bench", (dir / "Bench.vexlo").string());
  std::string print;
  {
    // The fingerprint is computed once, before timing, and handed to each copy. The inner block
    // closes this handle before the loop starts.
    auto source = held_source((dir / "source.mp4").string());
    print = *media::partial_media_fingerprint(source.handle.get(), source.size);
  }
  for (auto _ : state) {
    auto copied = media::copy_media_source(held_source((dir / "source.mp4").string()), (dir / "copy.mp4").string(),
                                           print, registry, token);
    if (!copied.ok()) {
      state.SkipWithError(copied.error().code.c_str());
      return;
    }
    state.PauseTiming();
    stdfs::remove(dir / "copy.mp4");
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSourceBytes));
}

void BM_CpThenSha256sum(benchmark::State& state) {
  const stdfs::path dir = scratch();
  const std::string copy = (dir / "copy.mp4").string();
  // The hash reads the finished copy back in a second pass, and && skips it when cp fails, so
  // either failure reaches the check below.
  const std::string command =
      "cp '" + (dir / "source.mp4").string() + "' '" + copy + "' && sha256sum '" + copy + "' > /dev/null";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("cp or sha256sum failed");
      return;
    }
    state.PauseTiming();
    stdfs::remove(copy);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSourceBytes));
}

// Three fixed rounds, as each moves 2 GiB. Real time is needed for a fair comparison: the work of
// cp and sha256sum happens in child processes, which this process's own CPU time would miss.
BENCHMARK(BM_CopyMediaSource)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CpThenSha256sum)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StageMediaInputCopy)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Cp)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
