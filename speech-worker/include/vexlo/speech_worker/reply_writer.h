#pragma once
// Writes reply lines: compact JSON, keys in ascending byte order, UTF-8 left
// unescaped, one LF, flushed.

#include <string>

#include <nlohmann/json.hpp>

namespace vexlo::speech_worker {

// The reply's JSON text without its LF. Byte sequences that are not UTF-8
// (a recogniser token cut inside a character) come out as U+FFFD, so a
// recognition is never lost to one bad token. Throws WorkerError
// ("protocol-error", "Response exceeds 8 MiB") above the frame limit.
std::string serialise_reply(const nlohmann::json& reply);

class ReplyWriter {
 public:
  explicit ReplyWriter(int fd) : fd_(fd) {}

  // serialise_reply, then the text and LF in one write. Returns false when the
  // reader has gone away.
  bool write_response(const nlohmann::json& reply);
  bool write_progress_event(const std::string& id, const std::string& stage, int percent);
  bool write_error(const std::string& id, const std::string& code, const std::string& message,
                   bool retryable);

 private:
  bool write_line(const std::string& text);
  int fd_;
};

}  // namespace vexlo::speech_worker
