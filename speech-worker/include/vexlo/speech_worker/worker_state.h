#pragma once
// Per-process state of the worker, owned by the request loop and handed to
// the command handlers by reference.

#include <cstdint>
#include <memory>
#include <string>

struct whisper_context;
struct whisper_vad_context;

namespace vexlo::speech_worker {

struct WhisperContextFree {
  void operator()(whisper_context* ctx) const;
};
struct WhisperVadContextFree {
  void operator()(whisper_vad_context* ctx) const;
};

// What differs between a CPU and a GPU build, and the GPU work counter; a
// test may put in its own values to drive the GPU checks.
struct WorkerRuntime {
  std::string build_backend;
  std::uint64_t (*gpu_matmul_count)() = nullptr;
};

WorkerRuntime default_runtime();

struct WorkerState {
  // Declared in this order so the detector is released before the model.
  std::unique_ptr<whisper_context, WhisperContextFree> model_context;
  std::unique_ptr<whisper_vad_context, WhisperVadContextFree> vad_context;
  std::int32_t thread_count = 4;
  bool gpu_offload = false;
  std::string device_name = "CPU";
  bool initialized = false;

  // Releases the detector first, then the model.
  void release();
  ~WorkerState() { release(); }
};

}  // namespace vexlo::speech_worker
