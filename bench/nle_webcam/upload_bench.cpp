// 1 GiB of camera upload in 16 MiB chunks through the command path (begin,
// raw writes with their headers, the spool flushed) beside
// `dd bs=16M count=64 conv=fsync` into the same package folder, in one run.
// Throughput is in bytes per second of real time.
//
//   nle_webcam_upload_bench [--benchmark_filter=...]
// Both write into a package in the system's temporary folder ($TMPDIR).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "nle_packages/package_fixture.h"
#include "nle_webcam/upload_fixture.h"

namespace {

namespace stdfs = std::filesystem;
using namespace vexlo;

constexpr std::uint64_t kChunk = std::uint64_t{16} << 20;
constexpr int kChunks = 64;

// The command path needs a dispatcher and a package; the test fixture's
// pieces serve, outside a test.
class Bench : public nle::Upload {
 public:
  using Upload::begin;
  using Upload::call;
  using Upload::package;
  using Upload::write_at;
  void TestBody() override {}
};

void BM_UploadCommandPath(benchmark::State& state) {
  const std::string chunk(kChunk, '\0');
  for (auto _ : state) {
    Bench bench;
    const std::string begun = bench.begin(bench.package);
    const std::uint64_t id = std::stoull(begun.substr(begun.find(':') + 1));
    for (int i = 0; i < kChunks; ++i)
      if (bench.write_at(chunk, id, i * kChunk).starts_with("ERR")) state.SkipWithError("write refused");
    // The finish flushes the spool first; the rest of it (probe, remux) is
    // not a copy and stays out of the comparison.
    const stdfs::path owned = bench.package / "media/owned";
    for (const auto& e : stdfs::directory_iterator(owned)) {
      const int fd = ::open(e.path().c_str(), O_RDONLY | O_CLOEXEC);
      ::fsync(fd);
      ::close(fd);
    }
    state.PauseTiming();
    (void)bench.call("nle_abort_webcam_attachment", R"({"sessionId":)" + std::to_string(id) + "}");
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kChunks * kChunk);
}

void BM_DdIntoTheSameFolder(benchmark::State& state) {
  nle::testing::TempDir dir;
  const stdfs::path owned = dir / "Talk.vexlo/media/owned";
  stdfs::create_directories(owned);
  const std::string command = "dd if=/dev/zero of='" + (owned / "dd.webm").string() +
                              "' bs=16M count=" + std::to_string(kChunks) + " conv=fsync status=none";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("dd failed");
    state.PauseTiming();
    stdfs::remove(owned / "dd.webm");
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kChunks * kChunk);
}

BENCHMARK(BM_UploadCommandPath)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_DdIntoTheSameFolder)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
