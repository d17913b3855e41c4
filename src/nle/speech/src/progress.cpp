/*
 * Turns speech progress into the JSON kept on a background job and scales its percentage into the
 * part of the job's bar that the closure's base and span mark out. Publishing writes the detail
 * onto the job first and then sends the phase and overall percentage. Two smaller helpers read an
 * optional compute preference from JSON and tell whether a job has been asked to cancel.
 */
#include "vexlo/nle/speech/progress.h"

#include "vexlo/jobs/job_registry.h"

namespace vexlo::nle::speech {

using vexlo::jobs::BackgroundJob;
using vexlo::jobs::JobProgress;
using vexlo::jobs::kPhaseCancelling;
using vexlo::jobs::update_nle_job_progress;

namespace {

template <class T>
nlohmann::ordered_json or_null(const std::optional<T>& v) {
  return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr);
}

}  // namespace

// Absent values are written as null rather than left out, so a reader finds the same keys in the
// same order each time.
nlohmann::ordered_json speech_progress_json(const SpeechProgressDetail& d) {
  nlohmann::ordered_json out;
  out["stage"] = d.stage;
  out["backend"] = d.backend ? nlohmann::ordered_json(std::string(backend_name(*d.backend))) : nlohmann::ordered_json(nullptr);
  out["device"] = or_null(d.device);
  out["windowIndex"] = or_null(d.window_index);
  out["windowCount"] = or_null(d.window_count);
  out["attempt"] = or_null(d.attempt);
  out["fallbackReason"] = or_null(d.fallback_reason);
  return out;
}

Result<std::optional<ComputePreference>> read_compute_preference(const nlohmann::json* value) {
  // A missing or null value succeeds with an empty optional, which callers can tell apart from
  // both an explicit "auto" and an error.
  if (value == nullptr || value->is_null()) return std::optional<ComputePreference>();
  if (!value->is_string())
    return make_error(kSpeechComputePreferenceInvalid, "invalid type: expected one of `auto`, `cpu`");
  const std::string& text = value->get_ref<const std::string&>();
  if (text == "auto") return std::optional<ComputePreference>(ComputePreference::Auto);
  if (text == "cpu") return std::optional<ComputePreference>(ComputePreference::Cpu);
  return make_error(kSpeechComputePreferenceInvalid, "unknown variant `" + text + "`, expected `auto` or `cpu`");
}

void publish_speech_job_progress(const SpeechProgressClosure& c, const SpeechProgressDetail& detail, double percent) {
  // Preparing stages hold the bar at base and ignore percent. With base 20, span 50 and percent
  // 40, transcribing gives 20 + 20 = 40, published as 38 after the 0.95 factor; loading a model
  // publishes 19.
  const bool preparing = detail.stage == "probing-gpu" || detail.stage == "loading-model" || detail.stage == "fallback";
  const double overall = preparing ? static_cast<double>(c.base)
                                   : static_cast<double>(c.base) + percent * static_cast<double>(c.span) / 100.0;
  c.job->with_progress([&](JobProgress& p) {
    p.fallback_reason = detail.fallback_reason;
    p.speech = speech_progress_json(detail);
  });
  update_nle_job_progress(*c.app, *c.job, preparing ? "preparing" : "transcribing", overall * 0.95, std::nullopt);
}

bool is_speech_cancel_requested(BackgroundJob& job) {
  if (job.cancel_requested.load()) return true;
  return job.with_progress([](JobProgress& p) { return p.phase == kPhaseCancelling; });
}

std::string prepare_speech_audio_error(std::string_view error) {
  return "Prepare speech audio: " + std::string(error);
}

}  // namespace vexlo::nle::speech
