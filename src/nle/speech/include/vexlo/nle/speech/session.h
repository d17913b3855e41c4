#pragma once
// One transcription job's recognition, window by window: one initialised
// worker kept between windows, the backend chosen (Vulkan when installed and
// allowed, else CPU), a fall-back from Vulkan to CPU inside the same call for
// a fixed set of GPU failures, and a failure no fall-back gets past repeated
// for every later window. Owned and used by the job's own thread.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "vexlo/core/result.h"
#include "vexlo/jobs/job_record.h"
#include "vexlo/nle/speech/catalog.h"
#include "vexlo/nle/speech/progress.h"
#include "vexlo/nle/speech/worker.h"

namespace vexlo::nle::speech {

using vexlo::jobs::BackgroundJob;

inline constexpr std::uint64_t kMaxWindowUs = 600000000;
inline constexpr std::uint64_t kMaxPreparedWavBytes = 20971520;
inline constexpr std::size_t kMaxPromptChars = 1000;

struct WindowPosition {
  std::uint64_t window_index = 0;
  std::uint64_t window_count = 0;
  std::uint64_t attempt = 0;
};

using SessionProgressSink = std::function<void(const SpeechProgressDetail& detail, double percent)>;

struct SpeechSession {
  std::unique_ptr<SpeechWorker> worker;
  std::filesystem::path model_path;
  std::string job_id;
  std::string runtime_build;
  std::string runtime_fingerprint;
  std::optional<SpeechRuntime> vulkan_runtime;
  SpeechRuntime cpu_runtime;
  std::optional<std::string> device;
  std::optional<std::string> fallback_reason;
  std::optional<std::string> failure;
  std::shared_ptr<BackgroundJob> job;
  Backend backend = Backend::Cpu;
  ComputePreference compute_preference = ComputePreference::Auto;
};

// SPEECH_RUNTIME_INVALID or SPEECH_RUNTIME_MISSING with the client error's
// "<code>: <message>", or SPEECH_MODEL_UNAVAILABLE with the system's text.
Result<std::unique_ptr<SpeechSession>> create_speech_session(const SpeechRuntimeRoots& roots,
                                                             std::shared_ptr<BackgroundJob> job,
                                                             const std::filesystem::path& model_path, bool cpu_only);
// The `result` of the worker's reply for one prepared WAV of at most ten
// minutes. A worker failure no fall-back gets past is
// SPEECH_RECOGNITION_FAILED with "<code>: <message>"; a cancel request
// SPEECH_CANCELLED; the request's and the file's own checks
// SPEECH_REQUEST_INVALID, SPEECH_AUDIO_UNREADABLE and SPEECH_AUDIO_TOO_LARGE.
Result<nlohmann::json> run_speech_recognition_session(SpeechSession& session, const std::filesystem::path& wav,
                                                      std::string_view language, std::string_view prompt,
                                                      std::uint64_t duration_us, WindowPosition position,
                                                      const SessionProgressSink& sink);
// {runtimeBuild, runtimeFingerprint, backend, device, computePreference, fallbackReason}.
nlohmann::json speech_execution_summary(const SpeechSession& session);
// Language, prompt and duration within the worker's bounds.
bool valid_speech_request(std::string_view language, std::string_view prompt, std::uint64_t duration_us);

}  // namespace vexlo::nle::speech
