#include "vexlo/speech_worker/reply_writer.h"

#include <cerrno>

#include <unistd.h>

#include "vexlo/speech_worker/protocol.h"
#include "vexlo/speech_worker/worker_error.h"

namespace vexlo::speech_worker {

std::string serialise_reply(const nlohmann::json& reply) {
  // nlohmann::json keeps object members in a std::map, so keys come out in
  // ascending byte order at every level.
  std::string text = reply.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  if (text.size() > kMaxResponseBytes) {
    throw WorkerError("protocol-error", "Response exceeds 8 MiB", false);
  }
  return text;
}

bool ReplyWriter::write_response(const nlohmann::json& reply) {
  return write_line(serialise_reply(reply));
}

bool ReplyWriter::write_progress_event(const std::string& id, const std::string& stage,
                                       int percent) {
  return write_response(
      nlohmann::json{{"id", id}, {"progress", percent}, {"stage", stage}, {"type", "progress"}});
}

bool ReplyWriter::write_error(const std::string& id, const std::string& code,
                              const std::string& message, bool retryable) {
  return write_response(nlohmann::json{{"code", code},
                                       {"id", id},
                                       {"message", message},
                                       {"retryable", retryable},
                                       {"type", "error"}});
}

bool ReplyWriter::write_line(const std::string& text) {
  // One write of text and LF keeps the line whole for the reader; the file
  // descriptor is unbuffered, so nothing waits in a buffer.
  std::string line;
  line.reserve(text.size() + 1);
  line.append(text);
  line.push_back('\n');
  const char* p = line.data();
  std::size_t left = line.size();
  while (left > 0) {
    const ssize_t n = ::write(fd_, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace vexlo::speech_worker
