/*
 * Implements the client side of a line-based JSON protocol with a speech worker. A frame reader
 * cuts the byte stream into lines, a parser turns a line into a typed event, and separate checks
 * judge progress values and the handshake record. Parsing keeps two views of a line: the node
 * tree, which still shows repeated keys, and a plain JSON value from which the fields are read.
 * The remaining helpers work out a thread count, a recognition deadline and a text cut that
 * respects UTF-8.
 */
#include "vexlo/nle/speech/protocol.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <sched.h>

#include <unistd.h>

#include "vexlo/core/io_error.h"
#include "vexlo/core/json.h"

namespace vexlo::nle::speech {
namespace {

Error protocol_error(std::string message) { return speech_runtime_error(kProtocolError, std::move(message)); }

std::string type_name(const nlohmann::json& v) {
  if (v.is_null()) return "null";
  if (v.is_boolean()) return "a boolean";
  if (v.is_number()) return "a number";
  if (v.is_string()) return "a string";
  if (v.is_array()) return "a sequence";
  return "a map";
}

// A required member of the given JSON kind; protocol-error with the reader's texts.
Result<const nlohmann::json*> required_member(const nlohmann::json& object, const char* key,
                                              bool (nlohmann::json::*is)() const noexcept,
                                              const char* expected) {
  // The returned pointer refers into the object passed in, so that object must outlive it. A
  // missing key and a wrong kind give different messages.
  auto it = object.find(key);
  if (it == object.end()) return protocol_error(std::string("missing field `") + key + "`");
  if (!((*it).*is)()) return protocol_error("invalid type: " + type_name(*it) + ", expected " + expected);
  return &*it;
}

// A listed key given twice makes the line undecodable: which of the two
// the worker meant is not for the client to guess.
Status each_once(const json::Node& line, std::initializer_list<std::string_view> keys) {
  for (const std::string_view key : keys) {
    const auto named = [&](const auto& member) { return member.first == key; };
    if (std::count_if(line.members.begin(), line.members.end(), named) > 1)
      return protocol_error("duplicate field `" + std::string(key) + "`");
  }
  return {};
}

}  // namespace

Result<std::optional<std::string>> FrameReader::next(std::size_t limit) {
  // Bytes before start_ were already handed out; scanned marks where the line feed search resumes,
  // so a long frame arriving in many reads is not searched from its beginning each time.
  std::size_t scanned = start_;
  for (;;) {
    const std::size_t lf = buffer_.find('\n', scanned);
    if (lf != std::string::npos) {
      // The length counts the line feed, and the returned frame keeps it. With a limit of 10, nine
      // bytes plus the line feed still pass.
      const std::size_t length = lf + 1 - start_;
      if (length > limit) return protocol_error("Worker frame exceeds size limit");
      std::string frame = buffer_.substr(start_, length);
      start_ = lf + 1;
      // Once everything is consumed the buffer is emptied cheaply. Otherwise the used prefix stays
      // until more input is needed, so several frames from one read cost no shifting.
      if (start_ == buffer_.size()) {
        buffer_.clear();
        start_ = 0;
      }
      return std::optional<std::string>(std::move(frame));
    }
    scanned = buffer_.size();
    // Without a line feed the frame is already too long once it fills the limit.
    if (buffer_.size() - start_ >= limit) return protocol_error("Worker frame exceeds size limit");
    // Dropping the used prefix moves the remaining bytes down, so scanned must move by the same
    // amount: with start_ 100 and 130 bytes held, it goes from 130 to 30.
    if (start_ > 0) {
      buffer_.erase(0, start_);
      scanned -= start_;
      start_ = 0;
    }
    char chunk[8192];
    ssize_t n;
    // A read interrupted by a signal has not failed and is simply repeated.
    do {
      n = ::read(fd_, chunk, sizeof chunk);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return speech_runtime_error(kWorkerCrashed, io::from_errno(errno).message);
    // End of input is a normal finish only between frames, reported as an empty optional. Leftover
    // bytes without a line feed mean that the worker stopped in the middle of a frame.
    if (n == 0) {
      if (buffer_.size() == start_) return std::optional<std::string>();
      return protocol_error("Truncated worker frame");
    }
    buffer_.append(chunk, static_cast<std::size_t>(n));
  }
}

Result<Event> parse_event(std::string_view line) {
  auto parsed = json::parse_document(line);
  if (!parsed) return protocol_error(parsed.error().message);
  const nlohmann::json v = json::value_from_node(*parsed);
  if (!v.is_object()) return protocol_error("invalid type: " + type_name(v) + ", expected internally tagged enum Event");
  // The type key is checked for repeats before it is read, because it decides which other keys are
  // checked. Keys outside these lists are not tested for repeats.
  VX_TRY(each_once(*parsed, {"type"}));
  VX_ASSIGN_OR_RETURN(const nlohmann::json* type, required_member(v, "type", &nlohmann::json::is_string, "a string"));
  const std::string& tag = type->get_ref<const std::string&>();
  if (tag == "progress") VX_TRY(each_once(*parsed, {"id", "stage", "progress"}));
  if (tag == "result") {
    VX_TRY(each_once(*parsed, {"id", "result"}));
    // The handshake's record is read from the result after the line has
    // become a plain value, which keeps one of two equal keys: its keys are
    // checked here, while the line still has both.
    if (const json::Node* result = parsed->find("result"); result && result->kind == json::Kind::Object)
      VX_TRY(each_once(*result, {"protocolVersion", "runtimeVersion", "backend", "device", "gpuOffload"}));
  }
  if (tag == "error") VX_TRY(each_once(*parsed, {"id", "code", "message", "retryable"}));
  Event e;
  // A bad id is held back here and returned only inside a known branch, so an unknown type is
  // reported before a missing id. Within a branch the VX_TRY order decides which of several bad
  // fields is named.
  auto id = required_member(v, "id", &nlohmann::json::is_string, "a string");
  if (tag == "progress") {
    e.type = EventType::Progress;
    auto stage = required_member(v, "stage", &nlohmann::json::is_string, "a string");
    auto progress = required_member(v, "progress", &nlohmann::json::is_number, "f64");
    VX_TRY(id);
    VX_TRY(stage);
    VX_TRY(progress);
    e.stage = (*stage)->get<std::string>();
    e.progress = (*progress)->get<double>();
  } else if (tag == "result") {
    e.type = EventType::Result;
    VX_TRY(id);
    auto it = v.find("result");
    if (it == v.end()) return protocol_error("missing field `result`");
    // Only the presence of this key is required; its value may be of any JSON kind, null included,
    // and is left for the consumer to check.
    e.result = *it;
  } else if (tag == "error") {
    e.type = EventType::Error;
    auto code = required_member(v, "code", &nlohmann::json::is_string, "a string");
    auto message = required_member(v, "message", &nlohmann::json::is_string, "a string");
    auto retryable = required_member(v, "retryable", &nlohmann::json::is_boolean, "a boolean");
    VX_TRY(id);
    VX_TRY(code);
    VX_TRY(message);
    VX_TRY(retryable);
    e.code = (*code)->get<std::string>();
    e.message = (*message)->get<std::string>();
    e.retryable = (*retryable)->get<bool>();
  } else {
    return protocol_error("unknown variant `" + tag + "`, expected one of `progress`, `result`, `error`");
  }
  e.id = (*id)->get<std::string>();
  return e;
}

bool valid_progress(const Event& event) {
  // Parsing accepts any stage text and any number, so the limits are applied here: one of three
  // stages and a finite value from 0 to 100 inclusive. The "fallback" stage is not accepted in an
  // event.
  const bool stage = event.stage == "loading-model" || event.stage == "probing-gpu" || event.stage == "transcribing";
  return stage && std::isfinite(event.progress) && event.progress >= 0 && event.progress <= 100;
}

Status read_json(const json::Node& node, Ready& out) {
  // The backend arrives as text and needs its own reader to become an enum value; an unknown name
  // is reported against the node that held it.
  const auto backend = [&out](const json::Node& n) -> Status {
    std::string text;
    VX_TRY(json::read_field(n, text));
    auto parsed = parse_backend(text);
    if (!parsed) return json::custom_error("unknown variant `" + text + "`, expected `cpu` or `vulkan`", n);
    out.backend = *parsed;
    return {};
  };
  return json::RecordReader("Ready")
      .required("protocolVersion", out.protocol_version)
      .required("runtimeVersion", out.runtime_version)
      .field("backend", json::Presence::Required, backend)
      .required("device", out.device)
      .required("gpuOffload", out.gpu_offload)
      .read(node);
}

Result<Ready> check_ready_handshake(const nlohmann::json& result, bool vulkan_requested) {
  auto read = json::read_value<Ready>(result);
  if (!read) return protocol_error(read.error().message);
  const Ready& ready = *read;
  // Version and device length are judged before the backend, so a worker speaking another protocol
  // gives a protocol error, not a GPU one.
  if (ready.protocol_version != static_cast<std::uint64_t>(wire::kProtocolVersion) ||
      ready.runtime_version != wire::kRuntimeVersion || ready.device.size() > kMaxDeviceBytes)
    return protocol_error("Unsupported speech worker handshake");
  const Backend wanted = vulkan_requested ? Backend::Vulkan : Backend::Cpu;
  // The named backend and the offload flag must both agree with the request. This holds in both
  // directions: a CPU request answered with offload switched on is refused too.
  if (ready.backend != wanted || ready.gpu_offload != vulkan_requested)
    return speech_runtime_error(kGpuUnavailable, "Worker did not confirm requested GPU offload");
  return ready;
}

unsigned default_speech_threads(std::optional<unsigned> processors) {
  // An unknown or zero processor count gives two threads.
  if (!processors || *processors == 0) return 2;
  // This case also keeps the unsigned subtraction below from wrapping around. From three
  // processors up, two are left free and the result is capped: 3 gives 1, 6 gives 4, 16 gives 8.
  if (*processors < 3) return 1;
  return std::min(*processors - 2, 8u);
}

unsigned default_speech_threads() {
  // The processors this process may run on, not those the machine has.
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return default_speech_threads(std::nullopt);
  const int n = CPU_COUNT(&set);
  return default_speech_threads(n > 0 ? std::optional<unsigned>(static_cast<unsigned>(n)) : std::nullopt);
}

std::uint64_t recognize_deadline_seconds(std::uint64_t duration_us) {
  // Whole seconds only, so anything under one second counts as 0 and ends up at the minimum.
  const std::uint64_t s = duration_us / 1000000;
  // Long durations skip the multiplication, which could otherwise overflow. The cutoff is 142 + 1
  // = 143 seconds; 143 itself gives 3432, which the next line trims to 3420.
  const std::uint64_t scaled = s > 3420 / 24 + 1 ? 3420 : 24 * s;
  // The scaled time is held between 120 and 3420, then 180 is added. A 3 second window gives 72,
  // raised to 120, so 300; 30 seconds gives 720 + 180 = 900; the largest result is 3600.
  return std::min<std::uint64_t>(std::max<std::uint64_t>(scaled, 120), 3420) + 180;
}

std::string first_chars(std::string_view text, std::size_t max_chars) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // UTF-8 continuation bytes belong to the character before them and are not counted. The cut
    // therefore falls just before a lead byte: "aéb" limited to 2 returns the three bytes of "aé".
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (chars == max_chars) return std::string(text.substr(0, i));
    ++chars;
  }
  return std::string(text);
}

}  // namespace vexlo::nle::speech
