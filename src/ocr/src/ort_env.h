#pragma once
// The process-wide ONNX Runtime environment of the OCR engine.

#include <onnxruntime_cxx_api.h>

#include "vexlo/core/result.h"
#include "threading.h"

namespace vexlo::ocr {

struct OrtProcessEnv {
  Ort::Env* env = nullptr;    // lives until the process ends
  bool global_pools = false;  // sessions must run on the global thread pools
};

// Binds the C API and commits the environment named "vexlo-ocr", with global
// thread pools sized by `threading` unless it is unbounded. ONNX Runtime
// keeps one environment per process: a later commit gets the first one back,
// with the pools the first one set up.
Result<OrtProcessEnv> commit_ort_environment(const OcrThreading& threading);

}  // namespace vexlo::ocr
