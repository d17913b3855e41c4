/*
 * Runs the worker's conversation: it reads one JSON request per line, carries it out and writes
 * progress, result or error lines back. LineReader splits the input, handle_line calls dispatch
 * and turns exceptions into error replies, and the returned Outcome tells serve whether to read
 * on. Requests run strictly one after another and share the WorkerState, so a model set up by one
 * command serves later ones. Exit code 0 means that the input ended between lines or that a
 * shutdown reply was delivered; other endings give 2. The state is released on the way out through
 * finish.
 */
#include "vexlo/speech_worker/request_loop.h"

#include <cerrno>
#include <cstdint>
#include <new>
#include <set>
#include <string>

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "vexlo/speech_worker/commands.h"
#include "vexlo/speech_worker/protocol.h"
#include "vexlo/speech_worker/reply_writer.h"
#include "vexlo/speech_worker/worker_error.h"

namespace vexlo::speech_worker {
namespace {

// Raised for a request value of the wrong JSON type; answered like any other
// JSON library error.
struct WrongJsonType {};

// Splits a descriptor's bytes into lines. Bytes read past a line feed stay in the buffer for the
// next call, so nothing else may read from the same descriptor.
class LineReader {
 public:
  explicit LineReader(int fd) : fd_(fd) {}

  enum class Result { kLine, kEnd, kTruncated, kTooLong };

  Result next(std::string& line) {
    line.clear();
    for (;;) {
      if (pos_ == len_) {
        const ssize_t n = fill();
        // A read error is treated like end of input. Bytes already collected without a line feed
        // make it a truncated line.
        if (n <= 0) return line.empty() ? Result::kEnd : Result::kTruncated;
      }
      const char c = buffer_[pos_++];
      if (c == '\n') return Result::kLine;
      // The line feed is tested first, so a line of exactly kMaxRequestBytes is accepted. After
      // kTooLong the rest of the line is still unread, and the next call would take it for a new
      // request; serve stops instead.
      if (line.size() >= kMaxRequestBytes) return Result::kTooLong;
      line.push_back(c);
    }
  }

 private:
  ssize_t fill() {
    for (;;) {
      const ssize_t n = ::read(fd_, buffer_, sizeof buffer_);
      if (n < 0 && errno == EINTR) continue;
      // Resetting both values after end or error keeps pos_ == len_, so the next call reads again
      // rather than returning old bytes.
      pos_ = 0;
      len_ = n > 0 ? static_cast<std::size_t>(n) : 0;
      return n;
    }
  }

  int fd_;
  char buffer_[16384];
  std::size_t pos_ = 0;
  std::size_t len_ = 0;
};

bool is_protocol_version_one(const nlohmann::json& request) {
  const auto it = request.find("protocolVersion");
  if (it == request.end()) return false;
  // Only the integer 1: a fraction such as 1.9, or true, is not version 1.
  if (it->is_number_unsigned()) return it->get<std::uint64_t>() == 1;
  // is_number_integer is also true for unsigned values, so this line is reached by signed ones
  // only.
  if (it->is_number_integer()) return it->get<std::int64_t>() == 1;
  if (it->is_number_float() || it->is_boolean()) return false;
  throw WrongJsonType{};
}

// An absent command becomes an empty string and is answered as an unknown command, which keeps the
// worker running. A command of another type is a protocol error, which ends it.
std::string read_command(const nlohmann::json& request) {
  const auto it = request.find("command");
  if (it == request.end()) return {};
  if (!it->is_string()) throw WrongJsonType{};
  return it->get<std::string>();
}

// The default value means carry on with the next line; code matters only when exit is true.
struct Outcome {
  bool exit = false;
  int code = 0;
};

class RequestLoop {
 public:
  RequestLoop(int in_fd, int out_fd, const WorkerRuntime& runtime)
      : reader_(in_fd), writer_(out_fd), runtime_(runtime) {}

  // Every failure inside a request becomes an error reply or the worker's
  // exit code here: no exception leaves the loop.
  int run() {
    try {
      return serve();
    } catch (...) {
      return finish(2);
    }
  }

 private:
  int serve() {
    std::string line;
    for (;;) {
      // A failure before the new id is known must be answered with an empty id, not with the
      // previous request's.
      current_id_.clear();
      switch (reader_.next(line)) {
        case LineReader::Result::kEnd:
          return finish(0);
        case LineReader::Result::kTooLong:
          writer_.write_error("", "protocol-error", "Request exceeds 64 KiB", false);
          return finish(2);
        case LineReader::Result::kTruncated: {
          const Outcome o = answer_failure("protocol-error", "Truncated request", false);
          return finish(o.code);
        }
        case LineReader::Result::kLine:
          break;
      }
      const Outcome o = handle_line(line);
      if (o.exit) return finish(o.code);
    }
  }

  int finish(int code) {
    state_.release();
    return code;
  }

  // Running out of memory and unexpected exceptions end the worker even when the error reply was
  // delivered. For the other failures answer_failure decides.
  Outcome handle_line(const std::string& line) {
    try {
      return dispatch(line);
    } catch (const WorkerError& e) {
      return answer_failure(e.code(), e.message(), e.retryable());
    } catch (const nlohmann::json::exception&) {
      return answer_failure("protocol-error", "Invalid JSON request or response", false);
    } catch (const WrongJsonType&) {
      return answer_failure("protocol-error", "Invalid JSON request or response", false);
    } catch (const std::bad_alloc&) {
      const bool gpu = runtime_.build_backend == "vulkan";
      return answer_failure(gpu ? "gpu-out-of-memory" : "backend-failure", "Allocation failed",
                            gpu, /*always_exit=*/true);
    } catch (...) {
      return answer_failure("backend-failure", "Runtime execution failed",
                            runtime_.build_backend == "vulkan", /*always_exit=*/true);
    }
  }

  // Sends the error and decides whether the worker goes on. A delivered "invalid-request" with
  // retryable false continues; a protocol error, a retryable error or an undelivered reply exits
  // with 2.
  Outcome answer_failure(const std::string& code, const std::string& message, bool retryable,
                         bool always_exit = false) {
    bool delivered = false;
    try {
      delivered = writer_.write_error(current_id_, code, message, retryable);
    } catch (...) {
      // An error reply that cannot be built is an undelivered one.
    }
    if (always_exit || retryable || code == "protocol-error" || !delivered) return {true, 2};
    return {};
  }

  Outcome dispatch(const std::string& line) {
    const nlohmann::json request = nlohmann::json::parse(line);
    if (!request.is_object() || !is_protocol_version_one(request)) {
      throw WorkerError("protocol-error", "Unsupported protocol or missing id", false);
    }
    const auto id = request.find("id");
    if (id == request.end() || !id->is_string()) {
      throw WorkerError("protocol-error", "Unsupported protocol or missing id", false);
    }
    // Stored before accept_id checks it, so that the error for a repeated or malformed id still
    // names that id.
    current_id_ = id->get<std::string>();
    accept_id(current_id_);

    const std::string command = read_command(request);
    // The write result is dropped here: a lost progress line does not stop the work, and a broken
    // output shows when the final reply is written.
    const ProgressCallback progress = [this](const std::string& stage, int percent) {
      writer_.write_progress_event(current_id_, stage, percent);
    };

    nlohmann::json result;
    if (command == "shutdown") {
      const bool delivered = writer_.write_response(nlohmann::json{
          {"id", current_id_}, {"result", {{"stopped", true}}}, {"type", "result"}});
      // Shutdown counts as clean only if its reply was delivered.
      return {true, delivered ? 0 : 2};
    } else if (command == "initialize") {
      result = handle_initialize(state_, runtime_, request, progress);
    } else if (command == "recognize") {
      result = handle_recognize(state_, runtime_, request, progress);
    } else {
      throw WorkerError("invalid-request", "Unknown command", false);
    }
    if (!writer_.write_response(
            nlohmann::json{{"id", current_id_}, {"result", std::move(result)}, {"type", "result"}})) {
      return {true, 2};
    }
    return {};
  }

  // An id stays recorded even if its request fails later, so a retry needs a new one. The id that
  // would push the set past kMaxRequestIds is refused, and that protocol error ends the worker,
  // which limits the set's growth.
  void accept_id(const std::string& id) {
    const bool well_formed = !id.empty() && id.size() <= kMaxIdBytes &&
                             id.find('\0') == std::string::npos;
    if (!well_formed || !seen_ids_.insert(id).second || seen_ids_.size() > kMaxRequestIds) {
      throw WorkerError("protocol-error", "Invalid or repeated request id", false);
    }
  }

  LineReader reader_;
  ReplyWriter writer_;
  // Held by reference, so the caller's WorkerRuntime must outlive the loop.
  const WorkerRuntime& runtime_;
  WorkerState state_;
  std::string current_id_;
  std::set<std::string> seen_ids_;
};

}  // namespace

int worker_main(int in_fd, int out_fd, const WorkerRuntime& runtime) {
  RequestLoop loop(in_fd, out_fd, runtime);
  return loop.run();
}

}  // namespace vexlo::speech_worker
