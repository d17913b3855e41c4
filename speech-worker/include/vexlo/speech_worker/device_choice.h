#pragma once
// Choice of the GPU a model runs on, and the checks that prove a GPU build
// really ran the model there. Pure functions over what the tensor library
// reports, so they can be exercised without a GPU.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vexlo::speech_worker {

struct GpuDevice {
  bool discrete = false;  // else integrated
  std::uint64_t memory_free = 0;
  std::string name;
  std::string description;
  std::string device_id;
};

// Index into `devices` (in the library's order) of the chosen GPU: the first,
// replaced by a later discrete GPU while the choice is integrated, or by a
// later one of the same kind with strictly more free memory.
std::optional<std::size_t> choose_gpu_device(const std::vector<GpuDevice>& devices);

// What the client is told the device is called.
std::string device_display_name(const GpuDevice& device);

// Throws WorkerError("gpu-unavailable", "GPU did not execute model matrix
// operations", true) unless the counter grew across the probe.
void check_gpu_probe(std::uint64_t before, std::uint64_t after);

// Throws WorkerError("gpu-unavailable", "No GPU model execution was
// observed", true) when a GPU build produced text without the counter growing.
void check_segment_gpu_execution(bool gpu_offload, int text_segments, std::uint64_t before,
                                 std::uint64_t after);

}  // namespace vexlo::speech_worker
