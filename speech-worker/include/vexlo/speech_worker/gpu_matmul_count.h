#pragma once
// The speech library's GPU work counter: how many matrix products a GPU
// backend has run in this process, a count that only grows. The worker reads
// it around the GPU probe and around each recognised segment to prove that a
// GPU build really ran the model on the GPU. A CPU build has no GPU backend,
// so nothing adds to it and it stays 0.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

__attribute__((visibility("default"))) uint64_t vexlo_gpu_matmul_count(void);
// Called by a GPU backend after it has run `count` matrix products.
__attribute__((visibility("default"))) void vexlo_gpu_matmul_count_add(uint64_t count);

#ifdef __cplusplus
}
#endif
