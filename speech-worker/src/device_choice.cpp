/*
 * Picks a GPU in one pass and turns a GPU work counter that did not grow into a retryable error.
 * Nothing is kept between calls, so the caller takes both counter readings.
 */
#include "vexlo/speech_worker/device_choice.h"

#include "vexlo/speech_worker/worker_error.h"

namespace vexlo::speech_worker {

std::optional<std::size_t> choose_gpu_device(const std::vector<GpuDevice>& devices) {
  std::optional<std::size_t> chosen;
  for (std::size_t i = 0; i < devices.size(); ++i) {
    const GpuDevice& d = devices[i];
    if (!chosen) {
      chosen = i;
      continue;
    }
    const GpuDevice& c = devices[*chosen];
    // With integrated 8 GB, discrete 4 GB, discrete 6 GB free, the choice moves 0, 1, 2; a tie
    // keeps the earlier device.
    if (d.discrete && !c.discrete) {
      chosen = i;
    } else if (d.discrete == c.discrete && d.memory_free > c.memory_free) {
      chosen = i;
    }
  }
  return chosen;
}

std::string device_display_name(const GpuDevice& device) {
  return device.description.empty() ? device.name : device.description;
}

void check_gpu_probe(std::uint64_t before, std::uint64_t after) {
  if (!(after > before)) {
    throw WorkerError("gpu-unavailable", "GPU did not execute model matrix operations", true);
  }
}

void check_segment_gpu_execution(bool gpu_offload, int text_segments, std::uint64_t before,
                                 std::uint64_t after) {
  // A segment without text passes even when the counter stood still.
  if (gpu_offload && text_segments > 0 && !(after > before)) {
    throw WorkerError("gpu-unavailable", "No GPU model execution was observed", true);
  }
}

}  // namespace vexlo::speech_worker
