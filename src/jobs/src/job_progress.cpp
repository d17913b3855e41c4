/*
 * Changes a job's progress and announces it to the job's log and the page. Edits are made inside
 * with_progress, and publication follows outside it from a fresh snapshot. enter_late_job_phase
 * only edits, which leaves the announcement to its caller. acquire_job_kind_slot makes a job wait
 * for room in its kind's pool, or ends it as cancelled.
 */
#include <chrono>
#include <cmath>

#include "vexlo/core/error_text.h"
#include "vexlo/core/refusal_cause.h"
#include "vexlo/jobs/job_registry.h"
#include "vexlo/runtime/diagnostics.h"

namespace vexlo::jobs {

void publish_nle_job_progress(const commands::App& app, const BackgroundJob& job) {
  // A page's cancel publishes from its own thread while the job's thread
  // publishes the job's end: copying and sending under one lock keeps a
  // stale "cancelling" from arriving after "cancelled".
  job.in_publication_order([&] {
    const JobProgress copy = job.snapshot();
    const json::Value value = job_progress_value(copy);
    // The job's log first: a page that reacts to the event (a failed
    // export's "show the log") finds the state already written there.
    if (JobLog* log = job.log()) log->record_publication(copy, value);
    app.emit(kJobProgressEvent, value);
  });
}

void update_nle_job_progress(const commands::App& app, BackgroundJob& job, std::string_view phase, double completed,
                             std::optional<std::string> error, std::string_view error_cause) {
  std::optional<std::pair<std::string, JobProgress>> changed;
  job.with_progress([&](JobProgress& p) {
    // Diagnostics get a record on a phase change or an error only; a plain advance within
    // "running" is published without one.
    const bool differs = p.phase != phase || error.has_value();
    std::string previous = std::exchange(p.phase, std::string(phase));
    if (p.speech && p.speech->is_object() &&
        (phase == "validating" || phase == "publishing" || phase == "transcribing" || phase == "preparing-audio"))
      (*p.speech)["stage"] = std::string(phase);
    p.completed = clamp_job_completed(completed, p.total);
    p.error = std::move(error);
    p.error_cause = error_cause.empty() ? std::nullopt : std::optional<std::string>(error_cause);
    p.cancellable = phase_is_cancellable(phase);
    // Copied after the edits above, so the record shows the new state beside the phase it
    // replaced.
    if (differs) changed.emplace(std::move(previous), p);
  });
  if (changed) {
    nlohmann::json data;
    data["previousPhase"] = changed->first;
    data["job"] = job_progress_value(changed->second);
    runtime::record_diagnostic_event("nle", "job-state", std::move(data));
  }
  publish_nle_job_progress(app, job);
}

void fail_nle_job(const commands::App& app, BackgroundJob& job, double completed, const Error& error) {
  // The asset id is set first because the failed state published below has to carry it.
  if (std::string_view asset = missing_asset_of(error); !asset.empty())
    job.with_progress([&](JobProgress& p) { p.asset_id = std::string(asset); });
  update_nle_job_progress(app, job, kPhaseFailed, completed, text_of_error(error), cause_of_error(error));
}

void advance_nle_job_progress(const commands::App& app, BackgroundJob& job, double completed) {
  // A report that is not a number would make the progress one, which no
  // event can carry.
  if (!std::isfinite(completed)) return;
  // Once running, the value only rises: with a total of 100 and 40 reached, a report of 30 is
  // dropped and one of 250 becomes 100. In phases other than queued and running a report changes
  // nothing, so a late one cannot undo a cancel or an end.
  const bool changed = job.with_progress([&](JobProgress& p) {
    if (job.cancel_requested.load()) return false;
    const double value = clamp_job_completed(completed, p.total);
    if (p.phase == kPhaseQueued) {
      p.phase = std::string(kPhaseRunning);
      p.completed = value;
      p.cancellable = true;
      return true;
    }
    if (p.phase == kPhaseRunning && value > p.completed) {
      p.completed = value;
      return true;
    }
    return false;
  });
  if (changed) publish_nle_job_progress(app, job);
}

Result<void> enter_late_job_phase(BackgroundJob& job, std::string_view phase, std::uint64_t byte_count) {
  const bool entered = job.with_progress([&](JobProgress& p) {
    // cancel_job sets the phase before it raises the flag, so between those two steps only the
    // phase shows the cancel.
    if (job.cancel_requested.load() || p.phase == kPhaseCancelling) return false;
    p.phase = std::string(phase);
    p.completed = std::min(p.total, static_cast<double>(byte_count));
    p.cancellable = phase != kPhasePublishing;
    return true;
  });
  if (!entered) return make_error("NLE_JOB_CANCELLED", "cancelled");
  return {};
}

double read_job_completed(const BackgroundJob& job) { return job.snapshot().completed; }

std::optional<JobKindSlot> acquire_job_kind_slot(const commands::App& app, BackgroundJob& job, std::string_view key) {
  publish_nle_job_progress(app, job);
  JobKindPool& pool = [&]() -> JobKindPool& {
    JobRegistry* state = job.registry();
    // Jobs without a registry share this one set of pools, so the limits still hold among them.
    static JobKindPools fallback;
    return state ? state->pools().pool_for(key) : fallback.pool_for(key);
  }();
  {
    std::unique_lock lock(pool.mu);
    for (;;) {
      const bool cancel = job.cancel_requested.load();
      if (cancel) break;
      if (pool.in_use < pool.limit) {
        ++pool.in_use;
        return JobKindSlot(&pool);
      }
      // The wait is kept short because cancel_job does not signal this condition; the loop has to
      // look at the flag itself.
      pool.freed.wait_for(lock, std::chrono::milliseconds(50));
    }
  }
  // Reached only through a cancel. The pool's lock is already released, so publishing does not
  // hold up other jobs of the kind.
  update_nle_job_progress(app, job, kPhaseCancelled, 0, std::nullopt);
  return std::nullopt;
}

}  // namespace vexlo::jobs
