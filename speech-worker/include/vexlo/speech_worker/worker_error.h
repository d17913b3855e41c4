#pragma once
// The worker's failure record: every failure a command handler detects is
// thrown as a WorkerError and answered by the request loop as an error reply.

#include <stdexcept>
#include <string>

namespace vexlo::speech_worker {

class WorkerError : public std::runtime_error {
 public:
  WorkerError(std::string code, const std::string& message, bool retryable)
      : std::runtime_error(message), code_(std::move(code)), retryable_(retryable) {}

  const std::string& code() const { return code_; }
  std::string message() const { return what(); }
  bool retryable() const { return retryable_; }

 private:
  std::string code_;
  bool retryable_;
};

}  // namespace vexlo::speech_worker
