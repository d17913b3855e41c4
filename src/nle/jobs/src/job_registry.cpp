/*
 * Keeps the table of jobs and decides whether new work may start while an update gate can freeze
 * it. section_mu_ covers the freeze check and the admission count, and jobs_mu_ covers the table.
 * Registration takes both, section first, and any new code needing both must keep that order. Jobs
 * are shared pointers, so a caller can go on using one after it has left the table.
 */
#include "vexlo/nle/jobs/job_registry.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <vector>

namespace vexlo::nle {

namespace {

std::uint64_t system_now_us() {
  using namespace std::chrono;
  return static_cast<std::uint64_t>(duration_cast<microseconds>(system_clock::now().time_since_epoch()).count());
}

// Kind "export", process 42 and time 500 give "export-42-500".
std::string make_job_id(std::string_view kind, std::uint64_t micros) {
  std::string id(kind);
  id += '-';
  id += std::to_string(static_cast<unsigned long>(::getpid()));
  id += '-';
  id += std::to_string(micros);
  return id;
}

Error missing_job() { return make_error(kJobMissingCode, std::string(kJobMissingText)); }

}  // namespace

// The admission points back at the NleState that issued it, so that state must outlive it. With a
// null pointer there is nothing to give back.
NleJobAdmission::~NleJobAdmission() {
  if (state_ != nullptr) state_->release_admission();
}

// The gate may be null; then nothing counts as frozen and no busy count is reported.
NleState::NleState(std::shared_ptr<update_safety::JobUpdateGate> gate)
    : gate_(std::move(gate)), now_us_(system_now_us) {}

Result<NleJobAdmission> NleState::acquire_nle_job_admission() {
  std::lock_guard lock(section_mu_);
  if (gate_ && gate_->frozen()) return make_error(kJobsFrozenCode, kJobsFrozenCode);
  // Checked before the increment, since a wrap to 0 would tell the gate that no admission is held.
  if (admissions_ == std::numeric_limits<std::uint64_t>::max())
    return make_error(kJobsAdmissionExhaustedCode, kJobsAdmissionExhaustedCode);
  ++admissions_;
  if (gate_) gate_->set_preflight_busy(admissions_);
  return NleJobAdmission(this);
}

void NleState::release_admission() {
  std::lock_guard lock(section_mu_);
  if (admissions_ > 0) --admissions_;
  if (gate_) gate_->set_preflight_busy(admissions_);
}

Result<std::shared_ptr<NleJob>> NleState::register_nle_job(std::string_view kind, std::uint64_t total,
                                                          std::string_view backend) {
  // The section lock stays held to the insertion, so no freeze comes between
  // the check and the new job.
  std::lock_guard section(section_mu_);
  if (gate_ && gate_->frozen()) return make_error(kJobsFrozenCode, kJobsFrozenCode);
  std::lock_guard lock(jobs_mu_);
  std::uint64_t micros = now_us_();
  std::string id = make_job_id(kind, micros);
  while (jobs_.count(id) != 0) id = make_job_id(kind, ++micros);

  NleJobProgress progress;
  progress.job_id = id;
  progress.kind = std::string(kind);
  progress.total = static_cast<double>(total);
  progress.backend = std::string(backend);
  auto job = std::make_shared<NleJob>(std::move(progress), ++registrations_);

  // Pruning before the insertion means the new job is neither counted nor removed.
  prune_locked();
  jobs_.emplace(std::move(id), job);
  return job;
}

// Removes the settled jobs registered first until kSettledJobsKept remain.
// Ids begin with the kind, so their order is not their age: the registration
// sequence is.
void NleState::prune_locked() {
  std::vector<std::pair<std::uint64_t, std::string>> settled;
  for (const auto& [id, job] : jobs_)
    if (job->settled()) settled.emplace_back(job->registration(), id);
  if (settled.size() <= kSettledJobsKept) return;
  // Pairs compare by registration number first, so the oldest settled jobs come to the front and
  // the first `excess` entries are erased.
  std::sort(settled.begin(), settled.end());
  const std::size_t excess = settled.size() - kSettledJobsKept;
  for (std::size_t i = 0; i < excess; ++i) jobs_.erase(settled[i].second);
}

std::shared_ptr<NleJob> NleState::find(std::string_view job_id) const {
  std::lock_guard lock(jobs_mu_);
  auto it = jobs_.find(job_id);
  return it == jobs_.end() ? nullptr : it->second;
}

Result<NleJobProgress> NleState::get_job(std::string_view job_id) const {
  std::lock_guard lock(jobs_mu_);
  auto it = jobs_.find(job_id);
  if (it == jobs_.end()) return missing_job();
  return it->second->snapshot();
}

// An unknown or pruned id is an error, but a job already in a terminal phase is left untouched and
// the call succeeds. The table lock is released once find returns, so publishing and killing do
// not hold up other lookups.
Status NleState::cancel_job(const commands::App& app, std::string_view job_id) {
  std::shared_ptr<NleJob> job = find(job_id);
  if (!job) return missing_job();
  const bool live = job->with_progress([](NleJobProgress& p) {
    if (is_terminal_phase(p.phase)) return false;
    p.phase = std::string(kPhaseCancelling);
    p.error.reset();
    p.cancellable = true;
    return true;
  });
  if (!live) return {};
  publish_nle_job_progress(app, *job);
  // Set before the kill, so whoever notices the child's end can already see that a cancel was
  // requested.
  job->cancel_requested.store(true);
  // The group of the running child, through the handle its job thread holds;
  // never a bare process id that may since name another program.
  job->kill_child_group();
  return {};
}

std::size_t NleState::job_count() const {
  std::lock_guard lock(jobs_mu_);
  return jobs_.size();
}

// The visitor runs with jobs_mu_ held and inside with_progress, so it must not call back into
// methods that lock the table. Returning false ends the walk.
void NleState::walk(const std::function<bool(const update_safety::NleJobView&)>& visit) const {
  std::lock_guard lock(jobs_mu_);
  for (const auto& [id, job] : jobs_) {
    const bool go_on = job->with_progress([&](NleJobProgress& p) {
      update_safety::NleJobView view;
      view.id = id;
      view.phase = p.phase;
      // Taken from the children and not from the phase, so a job in a terminal phase can still be
      // reported busy.
      view.busy = !job->children_confirmed();
      return visit(view);
    });
    if (!go_on) return;
  }
}

}  // namespace vexlo::nle
