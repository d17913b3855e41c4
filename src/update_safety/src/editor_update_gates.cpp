/*
 * Lets an update stop new editor work and confirm that none is running. Each gate keeps a count of
 * work in progress and a freeze marker under one mutex: work is refused while frozen, and the job
 * and standalone gates also refuse to freeze while work is counted. Those two number their
 * freezes, so a check or release with an old generation cannot act on a newer freeze. Guards lower
 * the count when destroyed and record work that ended badly.
 */
#include "vexlo/update_safety/editor_update_gates.h"

#include <exception>
#include <limits>

namespace vexlo::update_safety {
namespace {
constexpr std::uint64_t kMaxU64 = std::numeric_limits<std::uint64_t>::max();

// The match is exact; any other phase, even an unknown one, counts as running and blocks the
// freeze.
bool finished_phase(std::string_view phase) {
  return phase == "failed" || phase == "completed" || phase == "cancelled";
}
}  // namespace

// ---- Job table ---------------------------------------------------------------

JobsFreeze::~JobsFreeze() {
  if (gate_) gate_->end_freeze(generation_);
}

// A late end for generation 3 leaves a freeze with generation 4 in place.
void JobUpdateGate::end_freeze(std::uint64_t generation) {
  std::lock_guard<std::mutex> lock(mu_);
  if (frozen_ == generation) frozen_.reset();
}

void JobUpdateGate::attach_job_table(JobWalk walk) {
  std::lock_guard<std::mutex> lock(mu_);
  // No table reads as no jobs.
  walk_ = walk ? std::move(walk) : JobWalk([](const std::function<bool(const JobView&)>&) {});
}

// Covers the time before a job is in the table. An open admission blocks a freeze and a freeze
// blocks admissions, so each success needs one end_job_admission.
Status JobUpdateGate::begin_job_admission() {
  std::lock_guard<std::mutex> lock(mu_);
  if (frozen_) return code_only("NLE_UPDATE_JOBS_FROZEN");
  if (admissions_ == kMaxU64) return code_only("NLE_UPDATE_JOBS_PREFLIGHT_EXHAUSTED");
  ++admissions_;
  return {};
}

void JobUpdateGate::end_job_admission() {
  std::lock_guard<std::mutex> lock(mu_);
  // A surplus call is ignored; going below zero would wrap to a huge count and block every freeze.
  if (admissions_ > 0) --admissions_;
}

// Runs the insert under the mutex, so no freeze can land between the test and the insertion. The
// callback must not call back into this gate: the mutex is not recursive.
Status JobUpdateGate::insert_unless_frozen(const std::function<void()>& insert) {
  std::lock_guard<std::mutex> lock(mu_);
  if (frozen_) return code_only("NLE_UPDATE_JOBS_FROZEN");
  insert();
  return {};
}

// Requires no open admissions and a table of finished, idle jobs, then records their ids in walk
// order as the state to compare with later.
Result<JobsFreeze> JobUpdateGate::freeze_nle_jobs_for_update() {
  std::uint64_t generation = 0;
  std::vector<JobSnapshot> jobs;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (frozen_) return code_only("NLE_UPDATE_JOBS_ALREADY_FROZEN");
    if (admissions_ != 0) return code_only("NLE_UPDATE_JOBS_PREFLIGHT_BUSY");
    bool busy = false;
    // The walk runs with mu_ held, so it must not call this gate. Returning false ends it at the
    // first busy job.
    walk_([&](const JobView& job) {
        if (!finished_phase(job.phase) || job.busy || job.admission_busy) {
          busy = true;
          return false;
        }
        jobs.push_back(JobSnapshot{std::string(job.id), std::string(job.phase)});
        return true;
      });
    if (busy) return code_only("NLE_UPDATE_JOBS_BUSY");
    // Tested after the busy checks, so a refused attempt uses up no generation.
    if (generation_counter_ == kMaxU64) return code_only("NLE_UPDATE_JOBS_GENERATION_EXHAUSTED");
    generation = ++generation_counter_;
    frozen_ = generation;
  }
  // Built outside the locked block because both the check below and the freeze's destructor take
  // mu_ themselves.
  JobsFreeze freeze(this, generation, std::move(jobs));
  VX_TRY(check_jobs_update_generation(freeze));  // the freeze ends here
  return freeze;
}

// Passes only if the table still lists the same ids in the same order, all finished and idle. A
// phase may move from failed to completed without failing the check.
Status JobUpdateGate::check_jobs_update_generation(const JobsFreeze& hold) const {
  std::lock_guard<std::mutex> lock(mu_);
  // An empty frozen_ differs from every generation, so this also catches a freeze that was lifted.
  if (hold.released() || hold.gate_ != this || frozen_ != hold.generation() || admissions_ != 0)
    return code_only("NLE_UPDATE_JOBS_STALE_GENERATION");
  bool same = true;
  std::size_t seen = 0;
  walk_([&](const JobView& job) {
      same = seen < hold.jobs().size() && hold.jobs()[seen].id == job.id && finished_phase(job.phase) && !job.busy &&
             !job.admission_busy;
      ++seen;
      return same;
    });
  // The count catches jobs missing from the end: with a and b recorded, a walk that yields just a
  // leaves same true but seen at 1. An extra third job fails inside the walk.
  if (!same || seen != hold.jobs().size()) return code_only("NLE_UPDATE_JOBS_CHANGED");
  return {};
}

std::optional<std::uint64_t> JobUpdateGate::frozen() const {
  std::lock_guard<std::mutex> lock(mu_);
  return frozen_;
}

void JobUpdateGate::set_admissions_for_test(std::uint64_t count) {
  std::lock_guard<std::mutex> lock(mu_);
  admissions_ = count;
}

void JobUpdateGate::set_generation_counter_for_test(std::uint64_t value) {
  std::lock_guard<std::mutex> lock(mu_);
  generation_counter_ = value;
}

// ---- Standalone operations -------------------------------------------------------

StandaloneGuard::~StandaloneGuard() {
  if (!gate_) return;
  // An exception in flight means the operation was cut short. Once panicked_ is set, a freeze is
  // refused as busy even with count_ at zero.
  const bool unwinding = std::uncaught_exceptions() > 0;
  std::lock_guard<std::mutex> lock(gate_->mu_);
  if (unwinding) gate_->panicked_ = true;
  --gate_->count_;
}

// For failures that throw nothing: it has the same effect on the gate as unwinding through the
// guard.
void StandaloneGuard::mark_standalone_operation_failed() {
  if (!gate_) return;
  std::lock_guard<std::mutex> lock(gate_->mu_);
  gate_->panicked_ = true;
}

Result<StandaloneGuard> StandaloneGate::begin_nle_standalone_operation() {
  std::lock_guard<std::mutex> lock(mu_);
  if (frozen_) return code_only("NLE_UPDATE_STANDALONE_FROZEN");
  // Wrapping to 0 would make a busy gate look idle.
  if (count_ == kMaxU64) return code_only("NLE_UPDATE_STANDALONE_OPERATIONS_EXHAUSTED");
  ++count_;
  return StandaloneGuard(this);
}

// The number returned is the caller's only handle on the freeze; checking and releasing both need
// it.
Result<std::uint64_t> StandaloneGate::prepare_update_standalone_inventory() {
  std::lock_guard<std::mutex> lock(mu_);
  if (frozen_) return code_only("NLE_UPDATE_STANDALONE_ALREADY_FROZEN");
  if (count_ != 0 || panicked_) return code_only("NLE_UPDATE_STANDALONE_BUSY");
  if (generation_counter_ == kMaxU64) return code_only("NLE_UPDATE_STANDALONE_GENERATION_EXHAUSTED");
  frozen_ = ++generation_counter_;
  return *frozen_;
}

// Also fails if an operation is counted or has failed, not just when the generation differs.
Status StandaloneGate::check_standalone_update_generation(std::uint64_t generation) const {
  std::lock_guard<std::mutex> lock(mu_);
  if (frozen_ != generation || count_ != 0 || panicked_) return code_only("NLE_UPDATE_STANDALONE_STALE_GENERATION");
  return {};
}

Status StandaloneGate::release_update_standalone_inventory(std::uint64_t generation) {
  std::lock_guard<std::mutex> lock(mu_);
  if (frozen_ != generation) return code_only("NLE_UPDATE_STANDALONE_STALE_GENERATION");
  frozen_.reset();
  return {};
}

void StandaloneGate::set_generation_counter_for_test(std::uint64_t value) {
  std::lock_guard<std::mutex> lock(mu_);
  generation_counter_ = value;
}

std::uint64_t StandaloneGate::count() const {
  std::lock_guard<std::mutex> lock(mu_);
  return count_;
}

bool StandaloneGate::panicked() const {
  std::lock_guard<std::mutex> lock(mu_);
  return panicked_;
}

void StandaloneGate::set_count_for_test(std::uint64_t count) {
  std::lock_guard<std::mutex> lock(mu_);
  count_ = count;
}

// ---- Window-bound owners -------------------------------------------------------------

OwnerMutationGuard::~OwnerMutationGuard() {
  if (!gate_) return;
  const bool unwinding = std::uncaught_exceptions() > 0;
  std::lock_guard<std::mutex> lock(gate_->mu_);
  // A mutation has to be marked done before its guard goes; an early return without that counts as
  // interrupted, just like an exception.
  if (!done_ || unwinding) gate_->interrupted_ = true;
  --gate_->count_;
}

Result<OwnerMutationGuard> WindowOwnerGate::begin_nle_window_owner_mutation() {
  std::lock_guard<std::mutex> lock(mu_);
  // A marker of 0 means not frozen. The refused attempt is remembered, so whoever froze the gate
  // can learn that an owner wanted to change meanwhile.
  if (frozen_ != 0) {
    changed_while_frozen_ = true;
    return code_only("NLE_UPDATE_WINDOW_OWNER_FROZEN");
  }
  if (count_ == kMaxU64) return code_only("NLE_UPDATE_WINDOW_OWNER_MUTATIONS_EXHAUSTED");
  ++count_;
  return OwnerMutationGuard(this);
}

// Does not look at count_: a mutation begun earlier may still be running, which count() shows.
void WindowOwnerGate::set_frozen(std::uint64_t marker) {
  std::lock_guard<std::mutex> lock(mu_);
  frozen_ = marker;
  // Each freeze and each release starts without a refused change.
  changed_while_frozen_ = false;
}

std::uint64_t WindowOwnerGate::count() const {
  std::lock_guard<std::mutex> lock(mu_);
  return count_;
}

bool WindowOwnerGate::changed_while_frozen() const {
  std::lock_guard<std::mutex> lock(mu_);
  return changed_while_frozen_;
}

bool WindowOwnerGate::interrupted() const {
  std::lock_guard<std::mutex> lock(mu_);
  return interrupted_;
}

void WindowOwnerGate::set_count_for_test(std::uint64_t count) {
  std::lock_guard<std::mutex> lock(mu_);
  count_ = count;
}

}  // namespace vexlo::update_safety
