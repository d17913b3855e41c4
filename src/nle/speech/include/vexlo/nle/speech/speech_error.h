#pragma once
// The speech client's errors: a lower-case kebab-case code and a fixed
// English message, shown to callers as "<code>: <message>".
//
// Above the client, the sessions and jobs return `Error` with a code of the
// SPEECH_ family below; its message is the job's one failure text. A worker's
// failure keeps its own kebab-case code inside that text, so the family needs
// no code per worker failure.

#include <optional>
#include <string>
#include <string_view>

#include "vexlo/core/result.h"

namespace vexlo::nle::speech {

// The client's errors are Errors whose code is one of the kebab-case codes
// below (or a code the worker sends of its own).
inline Error speech_runtime_error(std::string code, std::string message) {
  return make_error(std::move(code), std::move(message));
}

// A client error as it is shown and logged: "<code>: <message>".
inline std::string speech_runtime_text(const Error& error) { return error.code + ": " + error.message; }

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

// Codes of the sessions' and jobs' errors. The timed words' refusal,
// "SPEECH_RESULT_INVALID", is declared beside their reader (words/), which
// lies beneath this folder.
inline constexpr const char* kSpeechCancelled = "SPEECH_CANCELLED";
inline constexpr const char* kSpeechRuntimeInvalid = "SPEECH_RUNTIME_INVALID";
inline constexpr const char* kSpeechRuntimeMissing = "SPEECH_RUNTIME_MISSING";
inline constexpr const char* kSpeechModelUnavailable = "SPEECH_MODEL_UNAVAILABLE";
inline constexpr const char* kSpeechRequestInvalid = "SPEECH_REQUEST_INVALID";
inline constexpr const char* kSpeechAudioUnreadable = "SPEECH_AUDIO_UNREADABLE";
inline constexpr const char* kSpeechAudioTooLarge = "SPEECH_AUDIO_TOO_LARGE";
inline constexpr const char* kSpeechRecognitionFailed = "SPEECH_RECOGNITION_FAILED";
inline constexpr const char* kSpeechComputePreferenceInvalid = "SPEECH_COMPUTE_PREFERENCE_INVALID";
inline constexpr const char* kSpeechCheckpointFolder = "SPEECH_CHECKPOINT_FOLDER";
inline constexpr const char* kSpeechCheckpointEscape = "SPEECH_CHECKPOINT_ESCAPE";
inline constexpr const char* kSpeechCheckpointTooLarge = "SPEECH_CHECKPOINT_TOO_LARGE";
inline constexpr const char* kSpeechCheckpointWrite = "SPEECH_CHECKPOINT_WRITE";
inline constexpr const char* kSpeechRangeInvalid = "SPEECH_RANGE_INVALID";
inline constexpr const char* kSpeechJobIdInvalid = "SPEECH_JOB_ID_INVALID";
inline constexpr const char* kSpeechWorkFolder = "SPEECH_WORK_FOLDER";
inline constexpr const char* kSpeechSourceChanged = "SPEECH_SOURCE_CHANGED";
inline constexpr const char* kSpeechAudioPreparationFailed = "SPEECH_AUDIO_PREPARATION_FAILED";
inline constexpr const char* kSpeechAudioPreparationStalled = "SPEECH_AUDIO_PREPARATION_STALLED";
inline constexpr const char* kSpeechTranscriptTooLarge = "SPEECH_TRANSCRIPT_TOO_LARGE";
inline constexpr const char* kSpeechOutputWrite = "SPEECH_OUTPUT_WRITE";
inline constexpr const char* kSpeechCleanupUnconfirmed = "SPEECH_CLEANUP_UNCONFIRMED";

// The one failure of a job that saw its cancel request.
inline Error speech_cancelled() { return make_error(kSpeechCancelled, "cancelled"); }
// A client error as a job's failure: "<code>: <message>" under `code`.
inline Error speech_failure(const char* code, const Error& error) {
  return make_error(code, speech_runtime_text(error));
}
// The job's refusal that the source it holds is no longer the one it began with.
inline Error speech_source_changed() {
  return make_error(kSpeechSourceChanged, "Audio source changed during transcription");
}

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
