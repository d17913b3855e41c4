#pragma once
// The OCR engine: a text detector and a line recogniser on ONNX Runtime,
// created once from the model bytes and then shared read-only by every thread
// that recognises text.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "vexlo/core/result.h"
#include "vexlo/ocr/ocr_error.h"

namespace vexlo::ocr {

enum class OcrDevice { CPU, DirectML, CUDA, OpenVINO, NNAPI, CoreML, CANN };

std::string_view ocr_device_name(OcrDevice device);

class OcrEngine {
 public:
  struct State;  // sessions and model facts; see engine_state.h
  explicit OcrEngine(std::unique_ptr<State> state);
  ~OcrEngine();
  OcrEngine(const OcrEngine&) = delete;
  OcrEngine& operator=(const OcrEngine&) = delete;

  // At most one detection runs at a time; detect_text_boxes expects its
  // caller to hold this.
  std::mutex& detection_mutex() const;

  const std::vector<std::string>& recognition_keys() const;
  std::uint32_t recognition_input_height() const;
  std::int32_t recognition_input_width() const;  // meaningful with fixed_width()
  bool fixed_width() const;
  std::size_t recognition_pool_size() const;
  OcrDevice device() const;

  State& state() const { return *state_; }

 private:
  std::unique_ptr<State> state_;
};

// Both return the engine or an OcrError (model, UTF-8 conversion, general).
Result<std::shared_ptr<OcrEngine>> create_ocr_engine(std::string_view detection_model,
                                                     std::string_view recognition_model,
                                                     std::string_view dictionary);
Result<std::shared_ptr<OcrEngine>> create_ocr_engine_on_device(std::string_view detection_model,
                                                               std::string_view recognition_model,
                                                               std::string_view dictionary,
                                                               OcrDevice device);

}  // namespace vexlo::ocr
