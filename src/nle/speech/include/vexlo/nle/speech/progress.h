#pragma once
// The job-facing pieces of the speech client: the `speech` record of a job's
// progress, the mapping of a stage and percent onto the job's phase and
// completed value, the cancel test, and the compute preference a caption
// request may carry.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "vexlo/commands/app.h"
#include "vexlo/core/result.h"
#include "vexlo/jobs/job_record.h"
#include "vexlo/nle/speech/speech_error.h"

namespace vexlo::nle::speech {

using vexlo::jobs::BackgroundJob;

struct SpeechProgressDetail {
  std::string stage;
  std::optional<Backend> backend;
  std::optional<std::string> device;
  std::optional<std::uint64_t> window_index;
  std::optional<std::uint64_t> window_count;
  std::optional<std::uint64_t> attempt;
  std::optional<std::string> fallback_reason;
};

// All seven keys, absent values as null, in the record's own order.
nlohmann::ordered_json speech_progress_json(const SpeechProgressDetail& detail);

enum class ComputePreference { Auto, Cpu };
inline std::string_view compute_preference_name(ComputePreference p) { return p == ComputePreference::Cpu ? "cpu" : "auto"; }
// Missing or null: nothing. "auto"/"cpu": the choice. Anything else refused
// (SPEECH_COMPUTE_PREFERENCE_INVALID) with the reader's text.
Result<std::optional<ComputePreference>> read_compute_preference(const nlohmann::json* value);

// What the job's bar shows for the window [base, base + span) of range time.
struct SpeechProgressClosure {
  const commands::App* app = nullptr;
  BackgroundJob* job = nullptr;
  std::uint64_t base = 0;
  std::uint64_t span = 0;
};

// "loading-model", "probing-gpu", "fallback": phase "preparing" at base;
// other stages "transcribing" at base + percent x span / 100; both x 0.95.
void publish_speech_job_progress(const SpeechProgressClosure& closure, const SpeechProgressDetail& detail,
                                 double percent);
// The cancel flag, or the phase "cancelling".
bool is_speech_cancel_requested(BackgroundJob& job);
std::string prepare_speech_audio_error(std::string_view error);

}  // namespace vexlo::nle::speech
