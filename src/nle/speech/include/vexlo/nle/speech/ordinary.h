#pragma once
// The ordinary transcription job: one range of a source's audio cut into
// windows of at most ten minutes; each window taken from its checkpoint or
// extracted with FFmpeg and recognised by the job's session, then its cues
// and words shifted to range time and clipped to the window; one caption
// document written into the package's media/owned folder at the end.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "vexlo/commands/app.h"
#include "vexlo/core/result.h"
#include "vexlo/media/held_media_child.h"
#include "vexlo/jobs/job_record.h"
#include "vexlo/nle/speech/catalog.h"

namespace vexlo::nle::speech {

using vexlo::jobs::BackgroundJob;

inline constexpr std::uint64_t kMaxSpeechItems = 250000;
inline constexpr std::size_t kMaxCaptionDocumentBytes = 33554432;
inline constexpr std::chrono::seconds kAudioPreparationInactivity{45};

// Where the finished document goes: published as the job's generated file,
// then taken into the project. Returns the adopted path. Their errors end
// the job as they are.
class CaptionOutput {
 public:
  virtual ~CaptionOutput() = default;
  virtual Status publish(const std::filesystem::path& path, const std::string& bytes) = 0;
  virtual Result<std::filesystem::path> adopt(const std::filesystem::path& project_root,
                                              const std::filesystem::path& path) = 0;
};

// Writes the document durably into the package (a folder that cannot be
// made is SPEECH_OUTPUT_WRITE) and adopts it where it lies.
class PackageCaptionOutput final : public CaptionOutput {
 public:
  Status publish(const std::filesystem::path& path, const std::string& bytes) override;
  Result<std::filesystem::path> adopt(const std::filesystem::path& project_root,
                                      const std::filesystem::path& path) override;
};

struct OrdinarySpeechJob {
  const commands::App* app = nullptr;
  std::shared_ptr<BackgroundJob> job;
  std::filesystem::path project_root;
  media::MediaInputRef source;
  std::filesystem::path model_path;
  std::string model_id;
  std::string model_sha1;
  std::string fingerprint;
  std::uint64_t source_start_us = 0;
  std::uint64_t duration_us = 0;
  std::string language;
  std::string prompt;
  bool cpu_only = false;
  SpeechRuntimeRoots roots;
  CaptionOutput* output = nullptr;
  std::string ffmpeg;  // absolute path of the FFmpeg program
  // FFmpeg silent this long is killed as stalled.
  std::chrono::nanoseconds audio_inactivity = kAudioPreparationInactivity;
};

// The adopted caption file, or the job's one error: its message is the job's
// failure text, its code one of the SPEECH_ family's (speech_error.h) or
// that of the piece that failed (the held source, the output).
Result<std::filesystem::path> run_ordinary_speech_job(const OrdinarySpeechJob& job);

}  // namespace vexlo::nle::speech
