#pragma once
// The caption job of the language mode "mixed": one range of at most ten
// minutes recognised window by window with automatic language detection,
// doubtful windows recognised again in the other languages of the policy
// (Russian, Ukrainian, English) and flagged for review, the transcript
// published into the package's owned media and adopted as its captions.
//
// Runs on the caption job's thread. A private folder
// cache/renders/mixed-<jobId> holds each window's excerpt and is removed on
// every way out.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "vexlo/commands/app.h"
#include "vexlo/core/result.h"
#include "vexlo/media/held_media_child.h"
#include "vexlo/jobs/job_record.h"
#include "vexlo/nle/speech/mixed/windows.h"
#include "vexlo/nle/speech/catalog.h"
#include "vexlo/nle/speech/checkpoint.h"
#include "vexlo/nle/speech/ordinary.h"
#include "vexlo/nle/speech/session.h"

namespace vexlo::nle::speech::mixed {

using vexlo::jobs::BackgroundJob;

inline constexpr std::uint32_t kMaxRechecksPerJob = 8;
inline constexpr std::uint32_t kMaxRechecksPerWindow = 2;
inline constexpr const char* kMixedPolicy = "ru-uk-en-v3-vad-source";

struct MixedTranscriptionRequest {
  std::string sourceFingerprint;
  std::string modelId;
  std::string modelSha1;
  std::string prompt;
  std::uint64_t durationUs = 0;
  std::uint64_t startUs = 0;
  std::uint64_t sourceByteLength = 0;
  bool recheckRequested = false;
};

// Shared by the window extraction, the recognition runs and the
// orchestration of one job; owned by the job's thread.
struct MixedTranscriptionContext {
  const commands::App* app = nullptr;
  std::shared_ptr<BackgroundJob> job;
  speech::SpeechSession* session = nullptr;
  std::filesystem::path jobFolder;
  nlohmann::json executions = nlohmann::json::array();
  std::optional<speech::SpeechCheckpointDir> checkpoints;
  std::optional<nlohmann::json> sourceIdentity;
  media::MediaInputRef source;
  std::string ffmpeg;
  std::uint64_t rangeStartUs = 0;
  std::uint64_t rangeDurationUs = 0;
  std::chrono::nanoseconds audioInactivity = std::chrono::seconds(45);
};

struct MixedJobInputs {
  const commands::App* app = nullptr;
  std::shared_ptr<BackgroundJob> job;
  std::filesystem::path package;
  media::MediaInputRef source;
  std::filesystem::path modelPath;
  MixedTranscriptionRequest request;
  bool cpuOnly = false;
  speech::SpeechRuntimeRoots roots;
  speech::CaptionOutput* output = nullptr;
  std::string ffmpeg;
};

// The adopted caption file's path, or the job's one error: its message is
// the job's failure text, its code of the speech family (speech_error.h,
// mixed_error.h) or that of the piece that failed (the held source, the
// output).
Result<std::filesystem::path> run_mixed_transcription_job(const MixedJobInputs& in);

// The pieces, in the order the job uses them.
Result<nlohmann::json> transcribe_mixed_windows(const MixedTranscriptionRequest& request,
                                                MixedTranscriptionContext& context);
Result<double> extract_mixed_window_audio(MixedTranscriptionContext& context, const TranscriptionWindow& window);
Result<nlohmann::json> run_mixed_whisper_window(MixedTranscriptionContext& context, const TranscriptionWindow& window,
                                                const std::string& language, const std::string& prompt,
                                                std::uint32_t attempt);
// "index:attempt:paddedDuration:language".
std::string mixed_checkpoint_key(const TranscriptionWindow& window, std::uint32_t attempt, const std::string& language);
// The job's progress: phase, completed (microseconds of the range) and the
// label that becomes the job's backend.
void report_mixed_progress(MixedTranscriptionContext& context, std::string_view phase, double completed,
                           std::string_view label);
// SPEECH_CANCELLED once the job saw its cancel request.
Status mixed_job_cancelled(MixedTranscriptionContext& context);

}  // namespace vexlo::nle::speech::mixed
