/*
 * Turns the windows of a source range into one transcript with review notes. Each window goes
 * through audio extraction, a primary recognition and a set of review flags; flags other than
 * approximate timing also trigger rechecks in other languages. The primary reading supplies the
 * tokens of the transcript, while rechecks are kept as alternatives in the window's review
 * segment. The recheck budget and the last heard language carry over from window to window, so the
 * windows must run in order. At the end the joined tokens are checked for order and unique ids
 * before the JSON is built.
 */
#include <algorithm>
#include <set>

#include "mixed_internal.h"
#include "vexlo/core/digest.h"
#include "vexlo/nle/speech/mixed/candidate.h"
#include "vexlo/nle/speech/mixed/review_flags.h"

namespace vexlo::nle::speech::mixed {
namespace {

using Json = nlohmann::json;

// A window that somebody should look at. Candidates hold the primary reading first and then the
// rechecks that could be read; the times are those of the window without its padding.
struct ReviewSegment {
  std::string id;
  std::vector<std::string> reasons;
  std::vector<MixedTranscriptCandidate> candidates;
  std::uint64_t startUs = 0, endUs = 0;
};

// The selected id is fixed because the transcript's tokens come from the primary reading, which
// transcribe_mixed_windows builds under the id "primary". The two strings must stay the same.
Json serialize_review_segment(const ReviewSegment& s) {
  Json candidates = Json::array();
  for (const auto& c : s.candidates) candidates.push_back(to_json_value(c));
  return {{"id", s.id}, {"reasons", s.reasons}, {"candidates", std::move(candidates)}, {"selectedCandidateId", "primary"},
          {"startUs", s.startUs}, {"endUs", s.endUs}};
}

// Whisper runs spent on the job, and how many of them were rechecks.
struct RecheckBudget {
  // Counts primary runs as well, and results loaded from a checkpoint: ten windows with four
  // rechecks give 14.
  std::int32_t attempts_run = 0;
  // Shared by the whole job, so early windows can use up the rechecks of later ones.
  std::uint32_t rechecks_used = 0;
};

// The rechecks of one window in the languages its primary reading suggests,
// within the per-window and per-job budgets: each failure or disagreement is
// one more review flag.
Result<std::vector<MixedTranscriptCandidate>> recheck_window(const MixedTranscriptionRequest& r,
                                                             MixedTranscriptionContext& c,
                                                             const TranscriptionWindow& w, double activity,
                                                             const MixedTranscriptCandidate& primary,
                                                             std::vector<std::string>& flags, RecheckBudget& budget) {
  std::vector<MixedTranscriptCandidate> rechecked;
  const auto languages = recheck_languages(primary.language);
  // Attempts count from 1 because 0 marks the primary run in checkpoint keys and progress labels.
  // n - 1 indexes an array of two languages, so kMaxRechecksPerWindow must not exceed 2.
  for (std::uint32_t n = 1; n <= kMaxRechecksPerWindow; ++n) {
    if (budget.rechecks_used >= kMaxRechecksPerJob) {
      flags.emplace_back("retry-budget-exhausted");
      break;
    }
    VX_TRY(mixed_job_cancelled(c));
    auto again = run_mixed_whisper_window(c, w, std::string(languages[n - 1]), r.prompt, n);
    // Looked at before the result, so that a run ended by a cancel is returned as cancelled and
    // not flagged as a failed retry.
    VX_TRY(mixed_job_cancelled(c));
    if (!again) {
      flags.emplace_back("retry-failed");
    } else if (auto candidate = build_transcript_candidate(*again, w, "retry-" + std::to_string(n), activity);
               !candidate) {
      flags.emplace_back("retry-failed");
    } else {
      if (!candidates_agree(primary, *candidate)) flags.emplace_back("candidate-disagreement");
      rechecked.push_back(std::move(*candidate));
    }
    // A failed recheck uses up budget too, which bounds the job's total work even when the retries
    // keep failing.
    ++budget.rechecks_used;
    ++budget.attempts_run;
  }
  return rechecked;
}

// The tokens in source order, each inside the source and of a length, with
// ids of their own.
Status check_token_timing(const std::vector<MixedTranscriptToken>& tokens, std::uint64_t duration_us) {
  std::uint64_t previous_end = 0;
  std::set<std::string> ids;
  for (const auto& t : tokens) {
    // Touching tokens are fine: 1,000 to 1,500 followed by 1,500 to 1,900 passes, but a second
    // start of 1,400 is a conflict. Times count from the start of the requested range, so the last
    // end may equal duration_us.
    if (t.startUs < previous_end || t.endUs <= t.startUs || t.endUs > duration_us || !ids.insert(t.id).second)
      return make_error(kMixedTimingConflict, "Mixed transcript has conflicting source timing");
    previous_end = t.endUs;
  }
  return {};
}

// Each token is written twice, as a short cue and as a full token with precision and language.
// run_in_folder later adds "executions" under reelsTranscript.provenance, so that path must keep
// its shape.
Json mixed_transcript_value(const MixedTranscriptionRequest& r, const std::vector<MixedTranscriptToken>& tokens,
                            const std::vector<ReviewSegment>& review, std::int32_t attempts_run) {
  Json cues = Json::array(), token_values = Json::array(), review_values = Json::array();
  for (const auto& t : tokens) {
    cues.push_back({{"id", t.id}, {"text", t.text}, {"startUs", t.startUs}, {"endUs", t.endUs}});
    token_values.push_back(to_json_value(t));
  }
  for (const auto& s : review) review_values.push_back(serialize_review_segment(s));
  const Json provenance{{"attemptsRun", attempts_run},
                        {"contextUs", kContextUs},
                        {"languageMode", "mixed"},
                        {"maxRetriesPerJob", kMaxRechecksPerJob},
                        {"maxRetriesPerWindow", kMaxRechecksPerWindow},
                        {"modelId", r.modelId},
                        {"modelSha1", r.modelSha1},
                        {"policyVersion", kMixedPolicy},
                        {"promptSha256", sha256_hex(r.prompt)},
                        {"recheckRequested", r.recheckRequested},
                        {"sourceByteLength", r.sourceByteLength},
                        {"sourceDurationUs", r.durationUs},
                        {"sourceFingerprint", r.sourceFingerprint},
                        {"sourceStartUs", r.startUs},
                        {"timingPolicy", "vad-source-v1"},
                        {"timingVerified", false},
                        {"windowUs", kWindowUs}};
  return Json{{"cues", std::move(cues)},
              {"language", "mixed"},
              {"reelsTranscript",
               {{"language", "mixed"}, {"provenance", provenance}, {"review", std::move(review_values)},
                {"timing", "whisper-token"}, {"tokens", std::move(token_values)}, {"version", 2}}}};
}

}  // namespace

Result<Json> transcribe_mixed_windows(const MixedTranscriptionRequest& r, MixedTranscriptionContext& c) {
  VX_TRY(validate_speech_prompt(r.prompt));
  VX_ASSIGN_OR_RETURN(const std::vector<TranscriptionWindow> windows, build_mixed_transcription_windows(r.durationUs));
  // Checked before the first window, since extraction adds the range start to window offsets.
  if (!range_below_safe_clock(r.startUs, r.durationUs))
    return make_error(kMixedRangeInvalid, "Mixed source range exceeds the safe clock");
  std::vector<MixedTranscriptToken> tokens;
  std::vector<ReviewSegment> review;
  std::optional<std::string> last_language;
  RecheckBudget budget;
  for (const TranscriptionWindow& w : windows) {
    VX_TRY(mixed_job_cancelled(c));
    VX_ASSIGN_OR_RETURN(const double activity, extract_mixed_window_audio(c, w));
    VX_TRY(mixed_job_cancelled(c));
    VX_ASSIGN_OR_RETURN(const Json raw, run_mixed_whisper_window(c, w, "auto", r.prompt, 0));
    VX_TRY(mixed_job_cancelled(c));
    VX_ASSIGN_OR_RETURN(MixedTranscriptCandidate primary, build_transcript_candidate(raw, w, "primary", activity));
    // last_language still describes an earlier window here; it is updated further down, after the
    // flags are computed.
    std::vector<std::string> flags = compute_review_flags(primary, last_language, r.recheckRequested);
    ++budget.attempts_run;
    if (!flags.empty()) {
      // Approximate timing alone earns a review segment but no recheck.
      const bool recheck = std::any_of(flags.begin(), flags.end(), [](const std::string& f) { return f != kApproximateTiming; });
      std::vector<MixedTranscriptCandidate> rechecked;
      if (recheck) {
        VX_ASSIGN_OR_RETURN(rechecked, recheck_window(r, c, w, activity, primary, flags, budget));
      }
      // recheck_window can add the same flag twice, for example two failed retries; unique drops
      // only neighbours, so the sort has to come first.
      std::sort(flags.begin(), flags.end());
      flags.erase(std::unique(flags.begin(), flags.end()), flags.end());
      const std::string id = "mixed-review-" + std::to_string(w.index);
      // Set before the primary is copied into the segment, so that both the copy and the
      // transcript's tokens point to the review.
      for (auto& token : primary.tokens) token.reviewId = id;
      ReviewSegment segment{id, std::move(flags), {primary}, w.startUs, w.endUs};
      for (auto& candidate : rechecked) segment.candidates.push_back(std::move(candidate));
      review.push_back(std::move(segment));
    }
    // A window without words leaves the language alone, so the next spoken window is compared with
    // the last one that had words.
    if (!primary.tokens.empty()) last_language = primary.language;
    for (auto& token : primary.tokens) tokens.push_back(std::move(token));
    // Recognition fills 95 percent of the scale: a window ending at 60,000,000 reports 57,000,000.
    // Publishing later reports 99 percent.
    report_mixed_progress(c, "transcribing", 0.95 * static_cast<double>(w.endUs), "whisper-mixed-primary");
  }
  VX_TRY(mixed_job_cancelled(c));
  report_mixed_progress(c, "validating", 0.95 * static_cast<double>(r.durationUs), "whisper-mixed-timing");
  VX_TRY(check_token_timing(tokens, r.durationUs));
  VX_TRY(mixed_job_cancelled(c));
  return mixed_transcript_value(r, tokens, review, budget.attempts_run);
}

}  // namespace vexlo::nle::speech::mixed
