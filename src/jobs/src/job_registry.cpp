/*
 * Keeps the table of background jobs and registers, finds, cancels and prunes them. jobs_mu_
 * guards the table, while the jobs are shared pointers, so a pruned job lives on for as long as
 * its thread or another caller holds it. New jobs go in through the update gate, which can refuse
 * them, and the gate reads the table back through walk. At shutdown end_jobs cancels the jobs
 * first and then closes their threads.
 */
#include "vexlo/jobs/job_registry.h"
#include "vexlo/jobs/job_states.h"
#include "vexlo/update_safety/update_safety_states.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <vector>

namespace vexlo::jobs {

namespace {

std::uint64_t system_now_us() {
  using namespace std::chrono;
  return static_cast<std::uint64_t>(duration_cast<microseconds>(system_clock::now().time_since_epoch()).count());
}

std::string make_job_id(std::string_view kind, std::uint64_t micros) {
  // Kind "export" in process 412 at 1700 microseconds gives "export-412-1700".
  std::string id(kind);
  id += '-';
  id += std::to_string(static_cast<unsigned long>(::getpid()));
  id += '-';
  id += std::to_string(micros);
  return id;
}

Error missing_job() { return make_error(kJobMissingCode, std::string(kJobMissingText)); }

}  // namespace

JobAdmission::~JobAdmission() {
  // Gives back what begin_job_admission granted. The registry has to outlive its admissions, since
  // the gate is reached through it.
  if (state_ != nullptr) state_->gate_->end_job_admission();
}

JobRegistry::JobRegistry(std::shared_ptr<update_safety::JobUpdateGate> gate)
    : gate_(gate ? std::move(gate) : std::make_shared<update_safety::JobUpdateGate>()), now_us_(system_now_us) {
  // The callback holds a bare pointer to this registry, and the shared gate may outlive it, so the
  // destructor has to detach the callback.
  gate_->attach_job_table([this](const auto& visit) { walk(visit); });
}

JobRegistry::~JobRegistry() { gate_->attach_job_table(nullptr); }

Result<JobAdmission> JobRegistry::acquire_nle_job_admission() {
  auto admitted = gate_->begin_job_admission();
  if (!admitted.ok()) return make_error(admitted.error().code, text_of_error(admitted.error()));
  return JobAdmission(this);
}

Result<std::shared_ptr<BackgroundJob>> JobRegistry::register_nle_job(std::string_view kind, std::uint64_t total,
                                                          std::string_view backend, std::shared_ptr<JobLog> log) {
  std::shared_ptr<BackgroundJob> job;
  auto inserted = gate_->insert_unless_frozen([&] {
    // Taken inside the gate's call, not around it: the gate calls walk, which needs the same
    // mutex, so the opposite order could deadlock.
    std::lock_guard lock(jobs_mu_);
    std::uint64_t micros = now_us_();
    // Two jobs of one kind can start in the same microsecond. The time is then raised until the id
    // is free, so if export-412-1700 is taken, export-412-1701 is tried.
    std::string id = make_job_id(kind, micros);
    while (jobs_.count(id) != 0) id = make_job_id(kind, ++micros);

    JobProgress progress;
    progress.job_id = id;
    progress.kind = std::string(kind);
    progress.total = static_cast<double>(total);
    progress.backend = std::string(backend);
    job = std::make_shared<BackgroundJob>(std::move(progress), ++registrations_, std::move(log));
    job->set_registry(this);

    prune_locked();
    jobs_.emplace(std::move(id), job);
  });
  if (!inserted.ok()) return make_error(inserted.error().code, text_of_error(inserted.error()));
  return job;
}

std::shared_ptr<JobRegistry> manage_nle_state(commands::App&, update_safety::UpdateSafetyStates& safety_states, JobStates& job_states) {
  auto gate = std::make_shared<update_safety::JobUpdateGate>();
  auto state = std::make_shared<JobRegistry>(gate);
  // The update side and the registry must hold the same gate, or a freeze on one would not reach
  // the other.
  safety_states.job_update_gate = gate;
  job_states.nle = state;
  return state;
}

// Removes the settled jobs registered first until kSettledJobsKept remain.
// Ids begin with the kind, so their order is not their age: the registration
// sequence is.
void JobRegistry::prune_locked() {
  // Collected first and erased later, so the loop does not change the map it walks. With a limit
  // of 3, settled registrations 4, 7, 9, 12 and 15 would lose 4 and 7.
  std::vector<std::pair<std::uint64_t, std::string>> settled;
  for (const auto& [id, job] : jobs_)
    if (job->settled()) settled.emplace_back(job->registration(), id);
  if (settled.size() <= kSettledJobsKept) return;
  std::sort(settled.begin(), settled.end());
  const std::size_t excess = settled.size() - kSettledJobsKept;
  for (std::size_t i = 0; i < excess; ++i) jobs_.erase(settled[i].second);
}

std::shared_ptr<BackgroundJob> JobRegistry::find(std::string_view job_id) const {
  std::lock_guard lock(jobs_mu_);
  auto it = jobs_.find(job_id);
  return it == jobs_.end() ? nullptr : it->second;
}

Result<JobProgress> JobRegistry::get_job(std::string_view job_id) const {
  std::lock_guard lock(jobs_mu_);
  auto it = jobs_.find(job_id);
  if (it == jobs_.end()) return missing_job();
  return it->second->snapshot();
}

// An unknown id is an error, but a job that has already ended counts as success and is left alone.
// This only requests the end; the step to "cancelled" is made elsewhere, as acquire_job_kind_slot
// does for a waiting job.
Status JobRegistry::cancel_job(const commands::App& app, std::string_view job_id) {
  std::shared_ptr<BackgroundJob> job = find(job_id);
  if (!job) return missing_job();
  const bool live = job->with_progress([](JobProgress& p) {
    if (is_terminal_phase(p.phase)) return false;
    p.phase = std::string(kPhaseCancelling);
    p.error.reset();
    p.cancellable = true;
    return true;
  });
  if (!live) return {};
  publish_nle_job_progress(app, *job);
  // Raised after "cancelling" is published, so the job cannot answer the flag before that, and
  // before the kill, so the child's exit is already recorded as cancelled.
  job->cancel_requested.store(true);
  // The group of the running child, through the handle its job thread holds;
  // never a bare process id that may since name another program.
  job->kill_child_group();
  return {};
}

void JobRegistry::end_jobs(const commands::App& app) {
  std::vector<std::string> ids;
  {
    std::lock_guard lock(jobs_mu_);
    // The ids are copied because cancel_job locks jobs_mu_ itself. A job that is gone by its turn
    // only yields an ignored error.
    for (const auto& [id, job] : jobs_) ids.push_back(id);
  }
  for (const auto& id : ids) (void)cancel_job(app, id);
  job_threads_.close();
}

std::size_t JobRegistry::job_count() const {
  std::lock_guard lock(jobs_mu_);
  return jobs_.size();
}

// The visitor runs with jobs_mu_ held and inside the job's with_progress, so it must not call back
// into the registry or that job. Returning false ends the walk.
void JobRegistry::walk(const std::function<bool(const update_safety::JobView&)>& visit) const {
  std::lock_guard lock(jobs_mu_);
  for (const auto& [id, job] : jobs_) {
    const bool go_on = job->with_progress([&](JobProgress& p) {
      update_safety::JobView view;
      view.id = id;
      view.phase = p.phase;
      view.busy = !job->children_confirmed();
      return visit(view);
    });
    if (!go_on) return;
  }
}

}  // namespace vexlo::jobs
