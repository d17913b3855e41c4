#pragma once
// The speech client's error: a lower-case kebab-case code and a fixed English
// message. Shown to callers as "<code>: <message>".

#include <optional>
#include <string>
#include <string_view>

namespace vexlo::nle::speech {

struct SpeechRuntimeError {
  std::string code;
  std::string message;

  std::string text() const { return code + ": " + message; }
  bool operator==(const SpeechRuntimeError&) const = default;
};

inline SpeechRuntimeError speech_runtime_error(std::string code, std::string message) {
  return SpeechRuntimeError{std::move(code), std::move(message)};
}

// Codes the client raises itself.
inline constexpr const char* kProtocolError = "protocol-error";
inline constexpr const char* kInvalidRequest = "invalid-request";
inline constexpr const char* kWorkerCrashed = "worker-crashed";
inline constexpr const char* kWorkerTimeout = "worker-timeout";
inline constexpr const char* kCancelled = "cancelled";
inline constexpr const char* kRuntimeInvalid = "runtime-invalid";
inline constexpr const char* kRuntimeMissing = "runtime-missing";
inline constexpr const char* kGpuUnavailable = "gpu-unavailable";
inline constexpr const char* kInvalidResult = "invalid-result";

enum class Backend { Cpu, Vulkan };

inline std::string_view backend_name(Backend b) { return b == Backend::Vulkan ? "vulkan" : "cpu"; }
inline std::optional<Backend> parse_backend(std::string_view text) {
  if (text == "cpu") return Backend::Cpu;
  if (text == "vulkan") return Backend::Vulkan;
  return std::nullopt;
}

// The one timing policy the client accepts from runtimes and results.
inline constexpr std::string_view kTimingPolicy = "vad-source-v1";

}  // namespace vexlo::nle::speech
