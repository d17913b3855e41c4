#pragma once
// Three small gates of the editor side that an update preflight freezes so
// that no editor work starts behind its back: the job table, standalone
// editor operations, and mutations of window-bound document owners. Each has
// its own plain lock, held only for the check and update of its fields.

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vexlo/core/error_text.h"
#include "vexlo/core/result.h"

namespace vexlo::update_safety {

// ---- Job table ---------------------------------------------------------------

// What the freeze reads of one job (under that job's own lock).
struct JobView {
  std::string_view id;
  std::string_view phase;
  bool busy = false;          // a child is recorded or its end is unconfirmed
  bool admission_busy = false;  // a follow-up step has been admitted
};

struct JobSnapshot {
  std::string id;
  std::string phase;
};

// Walks the job table in key order with the table locked, locking each job in
// turn; stops as soon as the visitor returns false.
using JobWalk = std::function<void(const std::function<bool(const JobView&)>& visit)>;

class JobUpdateGate;

// Holds the job table frozen at its generation, with the job ids the freeze
// saw; ending it (destruction) lifts the freeze. A moved-from hold counts as
// released.
class JobsFreeze {
 public:
  JobsFreeze(JobsFreeze&& o) noexcept
      : gate_(std::exchange(o.gate_, nullptr)), generation_(o.generation_), jobs_(std::move(o.jobs_)) {}
  JobsFreeze& operator=(JobsFreeze&&) = delete;
  ~JobsFreeze();

  std::uint64_t generation() const { return generation_; }
  const std::vector<JobSnapshot>& jobs() const { return jobs_; }
  bool released() const { return gate_ == nullptr; }

 private:
  friend class JobUpdateGate;
  JobsFreeze(JobUpdateGate* gate, std::uint64_t generation, std::vector<JobSnapshot> jobs)
      : gate_(gate), generation_(generation), jobs_(std::move(jobs)) {}
  JobUpdateGate* gate_;
  std::uint64_t generation_;
  std::vector<JobSnapshot> jobs_;
};

// The jobs update section of the editor state: one lock, the frozen
// generation and the count of job starts in progress. The editor side starts
// jobs through it; the update preflight freezes and re-checks the job table
// through it without knowing the editor state. Lock order: this section,
// then the job table, then each job.
class JobUpdateGate {
 public:
  // The table this gate guards; set by the editor state that owns the jobs,
  // cleared (empty walk) when that state ends. No table reads as no jobs.
  void attach_job_table(JobWalk walk);

  // ---- The editor side
  // Counts one job start in progress: "NLE_UPDATE_JOBS_FROZEN",
  // "NLE_UPDATE_JOBS_PREFLIGHT_EXHAUSTED".
  Status begin_job_admission();
  void end_job_admission();
  // Runs `insert` with the section locked unless the jobs are frozen
  // ("NLE_UPDATE_JOBS_FROZEN"), so no freeze comes between the check and the
  // new job.
  Status insert_unless_frozen(const std::function<void()>& insert);

  // ---- The update side
  // Freezes the job table at a new generation, then checks it at once
  // (check_jobs_update_generation); on a failed check the freeze ends before
  // the error returns. "NLE_UPDATE_JOBS_ALREADY_FROZEN",
  // "NLE_UPDATE_JOBS_PREFLIGHT_BUSY", "NLE_UPDATE_JOBS_BUSY",
  // "NLE_UPDATE_JOBS_GENERATION_EXHAUSTED", or the check's code.
  Result<JobsFreeze> freeze_nle_jobs_for_update();
  // "NLE_UPDATE_JOBS_STALE_GENERATION" unless the table is frozen at the
  // hold's generation, no start is in progress and the hold is live;
  // "NLE_UPDATE_JOBS_CHANGED" unless the table holds the same ids in the
  // same order, every one finished with no child left.
  Status check_jobs_update_generation(const JobsFreeze& hold) const;

  std::optional<std::uint64_t> frozen() const;
  void set_admissions_for_test(std::uint64_t count);
  void set_generation_counter_for_test(std::uint64_t value);

 private:
  friend class JobsFreeze;
  void end_freeze(std::uint64_t generation);

  mutable std::mutex mu_;
  JobWalk walk_ = [](const std::function<bool(const JobView&)>&) {};
  std::optional<std::uint64_t> frozen_;
  std::uint64_t generation_counter_ = 0;
  std::uint64_t admissions_ = 0;
};

// ---- Standalone editor operations --------------------------------------------

class StandaloneGate;

class StandaloneGuard {
 public:
  StandaloneGuard(StandaloneGuard&& o) noexcept : gate_(std::exchange(o.gate_, nullptr)) {}
  StandaloneGuard& operator=(StandaloneGuard&&) = delete;
  ~StandaloneGuard();
  // The operation's result is an error: its outcome is not known to be
  // clean, so no later freeze of standalone operations is admitted (new
  // operations still are).
  void mark_standalone_operation_failed();

 private:
  friend class StandaloneGate;
  explicit StandaloneGuard(StandaloneGate* gate) : gate_(gate) {}
  StandaloneGate* gate_;
};

class StandaloneGate {
 public:
  // "NLE_UPDATE_STANDALONE_FROZEN", "NLE_UPDATE_STANDALONE_OPERATIONS_EXHAUSTED".
  Result<StandaloneGuard> begin_nle_standalone_operation();

  // ---- The update side
  // Freezes the standalone operations at a new generation:
  // "NLE_UPDATE_STANDALONE_ALREADY_FROZEN", "NLE_UPDATE_STANDALONE_BUSY" (an
  // operation runs or one ended by unwinding),
  // "NLE_UPDATE_STANDALONE_GENERATION_EXHAUSTED".
  Result<std::uint64_t> prepare_update_standalone_inventory();
  // "NLE_UPDATE_STANDALONE_STALE_GENERATION" unless frozen at `generation`
  // with nothing running and nothing unwound.
  Status check_standalone_update_generation(std::uint64_t generation) const;
  // Lifts the freeze at `generation`; "NLE_UPDATE_STANDALONE_STALE_GENERATION"
  // (and nothing changes) when it is not frozen there.
  Status release_update_standalone_inventory(std::uint64_t generation);

  std::uint64_t count() const;
  bool panicked() const;
  void set_count_for_test(std::uint64_t count);
  void set_generation_counter_for_test(std::uint64_t value);

 private:
  friend class StandaloneGuard;
  mutable std::mutex mu_;
  std::optional<std::uint64_t> frozen_;
  std::uint64_t generation_counter_ = 0;
  std::uint64_t count_ = 0;
  bool panicked_ = false;
};

// ---- Window-bound document owners ------------------------------------------------

class WindowOwnerGate;

class OwnerMutationGuard {
 public:
  OwnerMutationGuard(OwnerMutationGuard&& o) noexcept : gate_(std::exchange(o.gate_, nullptr)), done_(o.done_) {}
  OwnerMutationGuard& operator=(OwnerMutationGuard&&) = delete;
  ~OwnerMutationGuard();
  // The mutation is complete; releasing the guard then does not mark the
  // owner interrupted.
  void mark_done() { done_ = true; }

 private:
  friend class WindowOwnerGate;
  explicit OwnerMutationGuard(WindowOwnerGate* gate) : gate_(gate) {}
  WindowOwnerGate* gate_;
  bool done_ = false;
};

class WindowOwnerGate {
 public:
  // "NLE_UPDATE_WINDOW_OWNER_FROZEN" (and the owner is marked changed while
  // frozen), "NLE_UPDATE_WINDOW_OWNER_MUTATIONS_EXHAUSTED".
  Result<OwnerMutationGuard> begin_nle_window_owner_mutation();
  void set_frozen(std::uint64_t marker);  // 0 lifts the freeze
  std::uint64_t count() const;
  bool changed_while_frozen() const;
  bool interrupted() const;
  void set_count_for_test(std::uint64_t count);

 private:
  friend class OwnerMutationGuard;
  mutable std::mutex mu_;
  std::uint64_t frozen_ = 0;
  std::uint64_t count_ = 0;
  bool changed_while_frozen_ = false;
  bool interrupted_ = false;
};

}  // namespace vexlo::update_safety
