/*
 * Swaps the engine's log sink for one that stores records under a mutex, and puts the previous
 * sink back on destruction, so nested captures must end in reverse order.
 */
#include "log_capture.h"

#include <algorithm>

namespace vexlo::ocr::testing {

LogCapture::LogCapture() {
  previous_ = set_ocr_log_sink([this](OcrLogLevel level, std::string_view message) {
    std::lock_guard lock(mutex_);
    records_.emplace_back(level, std::string(message));
  });
}

LogCapture::~LogCapture() { set_ocr_log_sink(previous_); }

std::vector<std::string> LogCapture::lines() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& [level, text] : records_) out.push_back(text);
  return out;
}

std::vector<std::string> LogCapture::warnings() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& [level, text] : records_) {
    if (level == OcrLogLevel::Warning) out.push_back(text);
  }
  return out;
}

// Matches a whole line, not a part. It must not lock mutex_ itself, because lines() does and
// std::mutex is not recursive.
bool LogCapture::contains(const std::string& line) const {
  const auto all = lines();
  return std::find(all.begin(), all.end(), line) != all.end();
}

}  // namespace vexlo::ocr::testing
