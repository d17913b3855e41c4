#pragma once
// What an OcrEngine holds. Only the engine's own sources see ONNX Runtime.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include <onnxruntime_cxx_api.h>

#include "vexlo/ocr/ocr.h"

namespace vexlo::ocr {

struct OcrEngine::State {
  mutable std::mutex detection_mutex;
  Ort::Session detection{nullptr};
  std::string detection_input;
  std::string detection_output;

  std::string recognition_input;
  std::string recognition_output;
  std::vector<std::string> keys;
  std::uint32_t input_height = 48;
  std::int32_t input_width = 0;
  bool fixed_width = false;

  // Recognition sessions: a caller takes the front one and puts it back at
  // the end; with none free it waits.
  std::mutex pool_mutex;
  std::condition_variable pool_ready;
  std::deque<Ort::Session> pool;
  std::size_t pool_size = 0;

  OcrDevice device = OcrDevice::CPU;
};

// The engine's state, for its own sources and tests.
OcrEngine::State& engine_state(const OcrEngine& engine);

// A recognition session borrowed from the pool for one run; back in the pool
// when this goes, whatever the run did.
class BorrowedSession {
 public:
  explicit BorrowedSession(OcrEngine::State& state);
  ~BorrowedSession();
  BorrowedSession(const BorrowedSession&) = delete;
  BorrowedSession& operator=(const BorrowedSession&) = delete;
  Ort::Session& session() { return session_; }

 private:
  OcrEngine::State& state_;
  Ort::Session session_{nullptr};
};

}  // namespace vexlo::ocr
