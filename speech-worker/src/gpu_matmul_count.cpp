/*
 * Keeps one process-wide atomic total, so adds from several threads are not lost without a lock.
 */
#include "vexlo/speech_worker/gpu_matmul_count.h"

#include <atomic>

namespace {
std::atomic<uint64_t> g_gpu_matmuls{0};
}

extern "C" uint64_t vexlo_gpu_matmul_count(void) {
  return g_gpu_matmuls.load(std::memory_order_acquire);
}

extern "C" void vexlo_gpu_matmul_count_add(uint64_t count) {
  g_gpu_matmuls.fetch_add(count, std::memory_order_acq_rel);
}
