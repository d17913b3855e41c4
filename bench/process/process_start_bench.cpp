// How long starting a child holds up a parent whose heap is large and
// touched (an editor with decoded pictures, a sanitizer's shadow memory):
// the program's own start, which shares the parent's memory until exec,
// beside a plain fork and exec, which copies the parent's page tables first.
// Each start runs /bin/true and waits until it has been executed; after each
// start the parent writes one byte of every page of its heap again, which
// after a fork costs a fault per page (the pages were made copy-on-write).
//
//   process_start_bench [--benchmark_filter=...]
// The heap sizes are the arguments, in MiB.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>

#include "vexlo/platform/process.h"

namespace {

constexpr size_t kPage = 4096;

// The heap, touched page by page so every page is really there.
std::vector<char>& heap(size_t mib) {
  static std::vector<char> bytes;
  if (bytes.size() != mib << 20) {
    bytes.assign(mib << 20, 0);
    for (size_t i = 0; i < bytes.size(); i += kPage) bytes[i] = 1;
  }
  return bytes;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double rewrite(std::vector<char>& bytes) {
  const auto start = std::chrono::steady_clock::now();
  for (size_t i = 0; i < bytes.size(); i += kPage) bytes[i] = static_cast<char>(bytes[i] + 1);
  benchmark::ClobberMemory();
  return seconds_since(start);
}

// The start children had before: fork, and a close-on-exec pipe that stays
// silent when exec succeeds.
int fork_and_exec() {
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return -1;
  char* const argv[] = {const_cast<char*>("/bin/true"), nullptr};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::execv("/bin/true", argv);
    const int err = errno;
    ssize_t ignored = ::write(report[1], &err, sizeof err);
    (void)ignored;
    ::_exit(127);
  }
  ::close(report[1]);
  int err = 0;
  const ssize_t n = ::read(report[0], &err, sizeof err);
  ::close(report[0]);
  return n == 0 ? pid : -1;
}

void BM_ForkAndExec(benchmark::State& state) {
  std::vector<char>& bytes = heap(static_cast<size_t>(state.range(0)));
  double rewrites = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const int pid = fork_and_exec();
    state.SetIterationTime(seconds_since(start));
    if (pid < 0) {
      state.SkipWithError("fork or exec failed");
      break;
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    rewrites += rewrite(bytes);
  }
  state.counters["rewrite_ms"] = benchmark::Counter(rewrites * 1000 / static_cast<double>(state.iterations()));
}

void BM_ChildProcessSpawn(benchmark::State& state) {
  std::vector<char>& bytes = heap(static_cast<size_t>(state.range(0)));
  vexlo::platform::ChildOptions options;
  options.program = "/bin/true";
  options.capture_stderr = false;
  double rewrites = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    auto child = vexlo::platform::ChildProcess::spawn(options);
    state.SetIterationTime(seconds_since(start));
    if (!child.ok()) {
      state.SkipWithError(child.error().message.c_str());
      break;
    }
    child = vexlo::platform::ChildProcess();  // reaps it
    rewrites += rewrite(bytes);
  }
  state.counters["rewrite_ms"] = benchmark::Counter(rewrites * 1000 / static_cast<double>(state.iterations()));
}

}  // namespace

// Side by side at each size, the fork first, so both meet the same load.
int main(int argc, char** argv) {
  for (int mib : {16, 256, 1536}) {
    for (auto [name, run] : {std::pair{"fork_and_exec", &BM_ForkAndExec}, std::pair{"child_process_spawn", &BM_ChildProcessSpawn}})
      benchmark::RegisterBenchmark(name, run)->Arg(mib)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
