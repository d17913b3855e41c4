#pragma once
// The bridge's wire: one compact JSON value and a line feed per message,
// objects with their keys in ascending byte order. The first line of a
// connection is the agent's hello; every later one is a request.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vexlo/agent_bridge/bridge_error.h"
#include "vexlo/core/json.h"
#include "vexlo/core/result.h"

namespace vexlo::agent_bridge {

inline constexpr std::size_t kHelloLineLimit = 4096;
inline constexpr std::size_t kRequestLineLimit = 8388608;
inline constexpr std::size_t kReadBufferBytes = 8192;
inline constexpr int kBridgeProtocol = 1;

struct BridgeRequest {
  json::Value id;  // a string or a number, echoed with its JSON type
  std::string method;
  json::Value params;  // always an object
  std::optional<std::uint64_t> timeout_ms;
};

// What a refused request line carries beyond its code and message: the id
// its reply answers, null when the line had no usable id.
struct RefusedRequestId {
  json::Value id;
  bool operator==(const RefusedRequestId&) const = default;
};

// The id a refusal of parse_bridge_request answers (null for any other error).
json::Value refused_request_id(const Error& refusal);

// The checks of a request line, in order; the first failure is the refusal,
// with the line's id as its detail.
Result<BridgeRequest> parse_bridge_request(std::string_view line);

// Two or more non-empty segments joined by ".", each an ASCII lower-case
// letter followed by ASCII letters.
bool valid_bridge_method_name(std::string_view name);

// None for an acceptable hello, else the refusal to send back.
std::optional<Error> check_bridge_hello(std::string_view line, std::string_view token);

// Equal lengths are compared without an early exit, so the time taken does
// not tell where the first difference lies.
bool bridge_tokens_equal(std::string_view given, std::string_view expected);

json::Value hello_acceptance_line(std::string_view app_version);
json::Value hello_failure_line(const Error& error);
json::Value bridge_response(const json::Value& id, const Result<json::Value>& outcome);

// Reads lines from a socket through one buffer; a deadline, while set,
// bounds every read (a passed deadline reads as a failure).
class BridgeLineReader {
 public:
  enum class Status { Line, End, TooLong, Failed };
  struct Read {
    Status status = Status::End;
    std::string line;  // without the line feed and one carriage return before it
  };

  explicit BridgeLineReader(int fd) : fd_(fd) {}
  void set_deadline(std::optional<std::chrono::steady_clock::time_point> deadline) { deadline_ = deadline; }
  Read read_line(std::size_t limit);

 private:
  bool refill();

  int fd_;
  std::optional<std::chrono::steady_clock::time_point> deadline_;
  char buffer_[kReadBufferBytes];
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
};

}  // namespace vexlo::agent_bridge
