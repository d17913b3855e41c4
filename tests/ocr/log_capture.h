#pragma once
// Collects the engine's log records while it lives.

#include <mutex>
#include <string>
#include <vector>

#include "vexlo/ocr/ocr.h"

namespace vexlo::ocr::testing {

class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  std::vector<std::string> lines() const;
  std::vector<std::string> warnings() const;
  bool contains(const std::string& line) const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<OcrLogLevel, std::string>> records_;
  OcrLogSink previous_;
};

}  // namespace vexlo::ocr::testing
