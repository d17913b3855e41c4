#pragma once
// Engine creation with its machine facts spelled out, so that tests can ask
// for the behaviour on a given processor count and environment.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vexlo/ocr/ocr.h"
#include "threading.h"

namespace vexlo::ocr {

struct EngineMachine {
  std::uint32_t cores = 2;
  EnvLookup env;
};

Result<std::shared_ptr<OcrEngine>> create_ocr_engine_for(std::string_view detection_model,
                                                         std::string_view recognition_model,
                                                         std::string_view dictionary,
                                                         OcrDevice device,
                                                         const EngineMachine& machine);

// What the engine reads of the recognition model's declared input.
struct RecognitionGeometry {
  std::uint32_t height = 48;
  std::int32_t width = 0;
  bool fixed_width = false;
};
// `dims` is nothing when the first input is not a tensor.
RecognitionGeometry recognition_geometry(const std::optional<std::vector<std::int64_t>>& dims);

// Class count of the recognition output; 0 when not a tensor or undeclared.
std::int64_t model_class_count(const std::optional<std::vector<std::int64_t>>& output_dims);

// The key/class check lines: the info line always, the warning when the
// numbers do not fit.
void log_dictionary_fit(std::size_t keys, std::int64_t model_classes);

}  // namespace vexlo::ocr
