#pragma once
// The client's half of the worker's line protocol: reading frames off the
// worker's output, decoding its events, checking the initialize handshake,
// and the numbers the client sends (thread count, recognition deadline).
// The fixed values both sides share live in the worker's protocol header.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "vexlo/core/json.h"
#include "vexlo/core/result.h"
#include "vexlo/nle/speech/speech_error.h"
#include "vexlo/speech_worker/protocol.h"

namespace vexlo::nle::speech {

namespace wire = vexlo::speech_worker;

// A request's JSON text must be shorter than the worker's line limit.
inline constexpr std::size_t kMaxRequestTextBytes = wire::kMaxRequestBytes - 1;
// The longest worker line the client reads, counting its line feed.
inline constexpr std::size_t kMaxFrameBytes = wire::kMaxResponseBytes;
inline constexpr std::size_t kMaxErrorMessageChars = 2048;
inline constexpr std::size_t kMaxDeviceBytes = 512;

enum class EventType { Progress, Result, Error };

struct Event {
  EventType type = EventType::Result;
  std::string id;
  std::string stage;       // progress
  double progress = 0;     // progress
  nlohmann::json result;   // result
  std::string code;        // error
  std::string message;     // error
  bool retryable = false;  // error
};

struct Ready {
  Backend backend = Backend::Cpu;
  std::uint64_t protocol_version = 0;
  std::string runtime_version;
  bool gpu_offload = false;
  std::string device;
};

// Buffered frames off a file descriptor (8 KiB reads). A frame is the bytes
// up to and including the line feed.
class FrameReader {
 public:
  explicit FrameReader(int fd) : fd_(fd) {}
  // One frame, nothing at the end of the stream on a line boundary, or
  // "Truncated worker frame" / "Worker frame exceeds size limit" / the
  // system's read error as worker-crashed.
  Result<std::optional<std::string>> next(std::size_t limit);

 private:
  int fd_;
  std::string buffer_;
  std::size_t start_ = 0;
};

// One line as an Event, or protocol-error with the reader's text.
Result<Event> parse_event(std::string_view line);
// Stage one of the three worker stages and progress finite within 0..100.
bool valid_progress(const Event& event);
// Object or array form (protocolVersion, runtimeVersion, backend, device,
// gpuOffload), by the shared record-reading rules.
Status read_json(const json::Node& node, Ready& out);
Result<Ready> check_ready_handshake(const nlohmann::json& result, bool vulkan_requested);

// 1 below 3 processors, else processors - 2 up to 8; 2 when unknown.
unsigned default_speech_threads(std::optional<unsigned> processors);
unsigned default_speech_threads();
// min(max(24 s, 120), 3420) + 180 for s whole seconds of audio.
std::uint64_t recognize_deadline_seconds(std::uint64_t duration_us);
inline constexpr std::uint64_t kInitializeDeadlineSeconds = 300;

// The first `max_chars` code points of a UTF-8 text.
std::string first_chars(std::string_view text, std::size_t max_chars);

}  // namespace vexlo::nle::speech
