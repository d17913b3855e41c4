/*
 * Recognises one extracted window, or takes the stored result when a checkpoint matches. A fresh
 * result must pass the cancel check, the source check and a trial parse before it is stored and
 * returned. Both ways add a record to the context's executions. The progress and cancel helpers
 * here serve the job's other steps too.
 */
#include <algorithm>

#include "mixed_internal.h"
#include "vexlo/jobs/job_registry.h"
#include "vexlo/nle/speech/mixed/candidate.h"
#include "vexlo/nle/speech/progress.h"

namespace vexlo::nle::speech::mixed {

using vexlo::jobs::JobProgress;
using vexlo::jobs::update_nle_job_progress;

void report_mixed_progress(MixedTranscriptionContext& c, std::string_view phase, double completed, std::string_view label) {
  c.job->with_progress([&](JobProgress& p) { p.backend = std::string(label); });
  update_nle_job_progress(*c.app, *c.job, phase, completed, std::nullopt);
}

Status mixed_job_cancelled(MixedTranscriptionContext& c) {
  if (speech::is_speech_cancel_requested(*c.job)) return speech::speech_cancelled();
  return {};
}

// Window 2, attempt 0, a padded length of 34,000,000 and "auto" give "2:0:34000000:auto". The
// attempt and language keep a recheck from picking up the primary result.
std::string mixed_checkpoint_key(const TranscriptionWindow& w, std::uint32_t attempt, const std::string& language) {
  return std::to_string(w.index) + ":" + std::to_string(attempt) + ":" + std::to_string(w.paddedEndUs - w.paddedStartUs) +
         ":" + language;
}

Result<nlohmann::json> run_mixed_whisper_window(MixedTranscriptionContext& c, const TranscriptionWindow& w,
                                                const std::string& language, const std::string& prompt,
                                                std::uint32_t attempt) {
  const std::uint64_t padded = w.paddedEndUs - w.paddedStartUs;
  const std::string key = mixed_checkpoint_key(w, attempt, language);
  const auto execution_record = [&](const nlohmann::json& result, bool cached) {
    // The summary was stored inside the result, so a cached run still reports how it was first
    // executed; null stands for a result without one.
    const auto it = result.find("vexloExecution");
    c.executions.push_back({{"windowIndex", w.index + 1}, {"attempt", attempt},
                            {"execution", it == result.end() ? nlohmann::json(nullptr) : *it}, {"cached", cached}});
  };
  if (c.checkpoints) {
    if (auto stored = speech::load_speech_checkpoint(*c.checkpoints, key, padded)) {
      execution_record(*stored, true);
      return std::move(*stored);
    }
  }
  const std::string label = attempt == 0 ? "whisper-mixed-primary" : "whisper-mixed-recheck";
  // Rounds up, so a range of two and a half windows counts as three.
  const std::uint64_t windows = (c.rangeDurationUs + kWindowUs - 1) / kWindowUs;
  auto sink = [&](const speech::SpeechProgressDetail& detail, double percent) {
    c.job->with_progress([&](JobProgress& p) {
      p.speech = speech::speech_progress_json(detail);
      p.fallback_reason = detail.fallback_reason;
    });
    // Model loading and GPU fallback are reported as preparation, since no audio is being
    // recognised in those stages.
    const bool preparing = detail.stage == "fallback" || detail.stage == "probing-gpu" || detail.stage == "loading-model";
    report_mixed_progress(c, preparing ? "preparing" : "transcribing",
                          recognition_progress_us(w, attempt, preparing, percent), label);
  };
  VX_ASSIGN_OR_RETURN(nlohmann::json result,
                      speech::run_speech_recognition_session(*c.session, c.jobFolder / "window.wav", language, prompt,
                                                             padded, {w.index + 1, windows, attempt}, sink));
  VX_TRY(mixed_job_cancelled(c));
  // Must come before the save: a result read while the source changed would otherwise be stored
  // under the old identity.
  VX_TRY(check_mixed_source(c, true));
  result["vexloExecution"] = speech::speech_execution_summary(*c.session);
  // Built only to prove that the result can be read, so an unreadable one is not stored. The id
  // and the activity of 0.0 are thrown away.
  VX_TRY(build_transcript_candidate(result, w, "checkpoint", 0.0));
  if (c.checkpoints) VX_TRY(speech::save_speech_checkpoint(*c.checkpoints, key, result));
  execution_record(result, false);
  return result;
}

}  // namespace vexlo::nle::speech::mixed
