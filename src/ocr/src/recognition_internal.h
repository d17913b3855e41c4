#pragma once
// The recogniser run on a borrowed session, apart from cropping and decoding.

#include <cstdint>

#include "engine_state.h"
#include "recognition.h"

namespace vexlo::ocr {

// Runs `session` on the [1, 3, input_height, tensor.width] input; T rows of
// C class probabilities, or the model error.
Result<ClassRows> run_recognizer(OcrEngine::State& state, Ort::Session& session, LineTensor& tensor,
                                 std::uint32_t input_height);

}  // namespace vexlo::ocr
