#pragma once
// The registry of the editor's jobs (the managed state `JobRegistry`). It lives
// in memory only: finished jobs stay visible to `nle_get_job` until a later
// registration prunes them.
//
// A job start goes: acquire_nle_job_admission, the command's own checks,
// register_nle_job, start of the job's thread, release of the admission.
// In the thread: acquire_job_kind_slot (which publishes first), the work
// with update_nle_job_progress, a terminal phase, the slot dropped.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "vexlo/commands/app.h"
#include "vexlo/core/result.h"
#include "vexlo/core/thread_group.h"
#include "vexlo/jobs/job_record.h"
#include "vexlo/jobs/kind_pools.h"
#include "vexlo/update_safety/editor_update_gates.h"

namespace vexlo::jobs {
struct JobStates;
}
namespace vexlo::update_safety {
struct UpdateSafetyStates;
}

namespace vexlo::jobs {

inline constexpr const char* kJobMissingCode = "NLE_JOB_MISSING";
inline constexpr std::string_view kJobMissingText = "NLE job does not exist";
inline constexpr std::string_view kJobProgressEvent = "nle-job-progress";
// Settled jobs kept after a registration prunes.
inline constexpr std::size_t kSettledJobsKept = 99;

class JobRegistry;

// A job start in progress; while one lives the jobs cannot be frozen for an
// update. Dropping it releases it.
class JobAdmission {
 public:
  JobAdmission(JobAdmission&& o) noexcept : state_(std::exchange(o.state_, nullptr)) {}
  JobAdmission& operator=(JobAdmission&&) = delete;
  ~JobAdmission();

 private:
  friend class JobRegistry;
  explicit JobAdmission(JobRegistry* state) : state_(state) {}
  JobRegistry* state_;
};

class JobRegistry {
 public:
  // `gate` is the jobs update section the update preflight freezes; the
  // state attaches its job table to it for its own lifetime.
  explicit JobRegistry(std::shared_ptr<update_safety::JobUpdateGate> gate =
                        std::make_shared<update_safety::JobUpdateGate>());
  ~JobRegistry();
  JobRegistry(const JobRegistry&) = delete;
  JobRegistry& operator=(const JobRegistry&) = delete;

  Result<JobAdmission> acquire_nle_job_admission();
  // Registers a job in phase "queued" without publishing it; `log`, when
  // given, is told of every publication of the job from the first.
  Result<std::shared_ptr<BackgroundJob>> register_nle_job(std::string_view kind, std::uint64_t total, std::string_view backend,
                                                   std::shared_ptr<JobLog> log = nullptr);

  std::shared_ptr<BackgroundJob> find(std::string_view job_id) const;
  // NLE_JOB_MISSING "NLE job does not exist".
  Result<JobProgress> get_job(std::string_view job_id) const;
  // Moves a live job to "cancelling", publishes it, sets its cancel flag and
  // kills its current child's process group. A finished job is left as it is.
  Status cancel_job(const commands::App& app, std::string_view job_id);

  std::size_t job_count() const;
  // Walks the jobs in id order with the table locked, as the update freeze
  // needs; stops when `visit` returns false.
  void walk(const std::function<bool(const update_safety::JobView&)>& visit) const;

  JobKindPools& pools() { return pools_; }
  const std::shared_ptr<update_safety::JobUpdateGate>& update_gate() const { return gate_; }

  // The jobs' own threads; joined when the registry goes.
  ThreadGroup& job_threads() { return job_threads_; }
  // The program's end: every live job is cancelled (its children ended)
  // and the job threads are joined; no job thread starts later.
  void end_jobs(const commands::App& app);

  // Tests pin the clock (microseconds since 1970) and the process id.
  void set_clock_for_test(std::function<std::uint64_t()> now_us) { now_us_ = std::move(now_us); }

 private:
  friend class JobAdmission;
  void prune_locked();

  std::shared_ptr<update_safety::JobUpdateGate> gate_;
  std::function<std::uint64_t()> now_us_;

  mutable std::mutex jobs_mu_;
  std::map<std::string, std::shared_ptr<BackgroundJob>, std::less<>> jobs_;
  std::uint64_t registrations_ = 0;

  JobKindPools pools_;
  // Last: joined before the rest of the registry is freed.
  ThreadGroup job_threads_{"nle-job"};
};

// The editor state as the program builds it: its job table behind the jobs
// update section, which is managed beside it so that the update preflight
// can freeze the jobs without knowing the editor.
std::shared_ptr<JobRegistry> manage_nle_state(commands::App& app, update_safety::UpdateSafetyStates& safety_states, JobStates& job_states);

// Copies the record and emits `nle-job-progress` with it to every window.
void publish_nle_job_progress(const commands::App& app, const BackgroundJob& job);
// Sets the phase, clamps `completed`, replaces `error`, derives
// `cancellable`; records a "job-state" diagnostics event when the phase
// changed or an error is given; always publishes.
void update_nle_job_progress(const commands::App& app, BackgroundJob& job, std::string_view phase, double completed,
                             std::optional<std::string> error, std::string_view error_cause = {});
// Ends the job "failed" on `error`: its text as `error`, and the cause its
// refuser named (or its code's) as `errorCause`.
void fail_nle_job(const commands::App& app, BackgroundJob& job, double completed, const Error& error);
// The running step: "queued" becomes "running", or `completed` rises while
// "running"; publishes only on a change. Nothing once cancel was requested.
void advance_nle_job_progress(const commands::App& app, BackgroundJob& job, double completed);
// A late phase ("validating", "publishing"), unless cancel was requested or
// the job is cancelling: then the error text "cancelled". Does not publish.
Result<void> enter_late_job_phase(BackgroundJob& job, std::string_view phase, std::uint64_t byte_count);
double read_job_completed(const BackgroundJob& job);

// Waits for a place in the pool named by `key`, publishing first. None when
// the job was cancelled while waiting: it then ends "cancelled".
std::optional<JobKindSlot> acquire_job_kind_slot(const commands::App& app, BackgroundJob& job, std::string_view key);

}  // namespace vexlo::jobs
