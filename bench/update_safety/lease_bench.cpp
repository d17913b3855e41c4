// Cost of the lease that every guarded file write takes: begin, start and
// complete, alone and with other threads doing the same.
#include <benchmark/benchmark.h>

#include <string>

#include "vexlo/update_safety/update_safety.h"

namespace {

using namespace vexlo::update_safety;

// Each iteration takes one lease from begin through start to completion, on one registry that all
// benchmark threads share, so the threaded runs also measure any contention inside it. The plain
// benchmark names a task kind, the witnessed one a resource.
UpdateSafety& shared_registry() {
  static UpdateSafety safety = UpdateSafety::create();
  return safety;
}

void BM_PlainLease(benchmark::State& state) {
  UpdateSafety& safety = shared_registry();
  for (auto _ : state) {
    auto lease = safety.begin_update_lease(TaskKind::Sidecar, "Native capture / selection / publication");
    if (!lease.ok()) state.SkipWithError("begin failed");
    (void)run_under_update_lease(*lease);
    // Completing consumes the lease, so each iteration has to begin a new one.
    auto done = complete_update_lease(std::move(*lease), false);
    benchmark::DoNotOptimize(done.ok());
  }
}
// The range runs 1, 2, 4 and 8 threads. Wall time is used because CPU time would leave out time
// spent blocked on another thread.
BENCHMARK(BM_PlainLease)->Unit(benchmark::kMicrosecond)->ThreadRange(1, 8)->UseRealTime();

void BM_WitnessedLease(benchmark::State& state) {
  UpdateSafety& safety = shared_registry();
  // The thread index keeps the paths apart: thread 3 uses project-3, so no two threads name the
  // same resource.
  const OwnedResource resource("/home/user/Videos/project-" + std::to_string(state.thread_index()) + "/project.json", 0);
  for (auto _ : state) {
    auto lease = safety.begin_witnessed_update_lease(std::nullopt, resource, "NLE package write");
    if (!lease.ok()) state.SkipWithError("begin failed");
    (void)run_under_update_lease(*lease);
    auto done = complete_update_lease(std::move(*lease), false);
    benchmark::DoNotOptimize(done.ok());
  }
}
BENCHMARK(BM_WitnessedLease)->Unit(benchmark::kMicrosecond)->ThreadRange(1, 8)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
