/*
 * Frees whisper's contexts through deleters and fills in the runtime's build backend and GPU
 * counter.
 */
#include "vexlo/speech_worker/worker_state.h"

#include <whisper.h>

#include "vexlo/speech_worker/gpu_matmul_count.h"
#include "vexlo/speech_worker/protocol.h"

namespace vexlo::speech_worker {

void WhisperContextFree::operator()(whisper_context* ctx) const { whisper_free(ctx); }
void WhisperVadContextFree::operator()(whisper_vad_context* ctx) const { whisper_vad_free(ctx); }

WorkerRuntime default_runtime() {
  WorkerRuntime runtime;
  runtime.build_backend = kBuildBackend;
  runtime.gpu_matmul_count = &vexlo_gpu_matmul_count;
  return runtime;
}

// Both pointers are empty afterwards, so a second call frees nothing.
void WorkerState::release() {
  vad_context.reset();
  model_context.reset();
}

}  // namespace vexlo::speech_worker
