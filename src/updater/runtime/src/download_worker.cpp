// One run of the download machinery: a worker thread performing one task
// against the enrollment store, and a supervisor thread that waits for it,
// settles its update lease and stores its outcome.
#include <limits>

#include "vexlo/updater/update_runtime.h"

namespace vexlo::updater {

// Shared by the worker and the run's cancel operation.
struct DownloadControl {
  // Held while the flag and the generation are exchanged, so whichever of cancel and worker comes
  // second sees what the first one wrote.
  std::mutex mutex;
  std::optional<std::uint64_t> generation;  // the store's download generation, once opened
  bool cancel_requested = false;
};

// Shared by the slot and the supervisor, which takes both out once.
struct WorkerRecord {
  std::mutex mutex;
  // Filled together with the worker handle before the supervisor starts; the supervisor needs both
  // and otherwise reports WorkerLost.
  std::optional<update_safety::UpdateLease> lease;
  std::optional<std::thread> worker;
  std::shared_ptr<std::optional<DownloadOutcome>> answer;  // written by the worker before it ends
};

namespace {

Error code_error(const char* code) { return make_error(code, ""); }

struct WorkerRequest {
  std::shared_ptr<DownloadControl> control;
  std::shared_ptr<CandidateStore> store;
  // Set when the store does not report its candidate as absent; the run then finishes what is
  // there instead of opening a generation.
  bool resume = false;
  bool automatic = false;
};

DownloadOutcome outcome_of(OutcomeKind kind) { return DownloadOutcome{kind, {}, 0}; }

// Ready is taken from the store's own status, not from the success of the step before it: a
// promote or resume that leaves the slot in another phase ends in RecoveryRequired.
DownloadOutcome ready_or_recovery(CandidateStore& store) {
  auto status = store.download_status();
  if (status && status->phase == SlotPhase::Ready)
    return DownloadOutcome{OutcomeKind::Ready, status->version, status->bytes};
  return outcome_of(OutcomeKind::RecoveryRequired);
}

// A task's code once its generation is retired: 12 is a cancellation.
DownloadOutcome after_retire(CandidateStore& store, std::uint64_t generation, OutcomeKind ended) {
  // A failed retire outweighs how the task ended: a Failed download then answers RecoveryRequired,
  // which makes the supervisor drop the lease.
  if (!store.retire_download(generation)) return outcome_of(OutcomeKind::RecoveryRequired);
  return outcome_of(ended);
}

OutcomeKind code_outcome(UpdateFault fault) {
  // A cancel reaches the running task as a StaleGeneration fault from the store, so that one fault
  // is not counted as a failure.
  return fault == UpdateFault::StaleGeneration ? OutcomeKind::Cancelled : OutcomeKind::Failed;
}

DownloadOutcome run_update_download_worker(const WorkerRequest& request) {
  CandidateStore& store = *request.store;
  {
    std::lock_guard lock(request.control->mutex);
    // A resume opens no generation that could be cancelled, so an early cancel ends it here,
    // before the store is touched.
    if (request.control->cancel_requested && request.resume) return outcome_of(OutcomeKind::RecoveryRequired);
  }
  if (request.resume) {
    if (!store.resume_pending()) return outcome_of(OutcomeKind::RecoveryRequired);
    return ready_or_recovery(store);
  }
  auto begun = store.begin_download();
  if (!begun) return outcome_of(OutcomeKind::RecoveryRequired);
  const std::uint64_t generation = *begun;
  bool cancel_first = false;
  {
    // Storing the generation and reading the flag under one lock leaves no gap: a cancel either
    // came before and is seen here, or comes later and finds the generation to cancel.
    std::lock_guard lock(request.control->mutex);
    request.control->generation = generation;
    cancel_first = request.control->cancel_requested;
  }
  // A cancel that came before the generation existed: the worker cancels it
  // itself, and the task then ends as cancelled.
  if (cancel_first && !store.cancel_download(generation)) return outcome_of(OutcomeKind::RecoveryRequired);
  if (request.automatic) {
    auto checked = store.run_check(generation);
    if (!checked) return after_retire(store, generation, code_outcome(fault_of(checked.error())));
    // An automatic run only looks for a release. Its generation is retired before the answer, so
    // Available leaves no open download behind and a later run can begin one.
    if (!store.retire_download(generation)) return outcome_of(OutcomeKind::RecoveryRequired);
    if (!*checked) return outcome_of(OutcomeKind::NoUpdate);
    return DownloadOutcome{OutcomeKind::Available, (*checked)->version, (*checked)->bytes};
  }
  auto downloaded = store.run_download(generation);
  if (!downloaded) return after_retire(store, generation, code_outcome(fault_of(downloaded.error())));
  if (!*downloaded) return after_retire(store, generation, OutcomeKind::NoUpdate);
  // From here the candidate is meant to stay, so a failed promote is not retired like a failed
  // download but left for recovery.
  if (!store.promote(generation)) return outcome_of(OutcomeKind::RecoveryRequired);
  return ready_or_recovery(store);
}

void supervise_update_download_worker(const std::shared_ptr<WorkerRecord>& record,
                                      const std::shared_ptr<DownloadState>& state, std::uint64_t generation) {
  std::optional<update_safety::UpdateLease> lease;
  std::optional<std::thread> worker;
  {
    std::lock_guard lock(record->mutex);
    // Without both parts there is nothing to join or settle, and finish_run is not reached, so the
    // phase is set here.
    if (!record->lease || !record->worker) {
      state->set_phase(PhaseKind::WorkerLost);
      return;
    }
    // Moving from an optional leaves it engaged, so each is also reset; otherwise a later look at
    // the record would take the emptied handle for a live one.
    lease = std::move(record->lease);
    record->lease.reset();
    worker = std::move(record->worker);
    record->worker.reset();
  }
  // The join comes before the answer is read: it orders the worker's write before this read, so
  // the answer needs no lock. An answer still empty afterwards counts as RecoveryRequired.
  worker->join();
  const std::optional<DownloadOutcome> outcome = *record->answer;
  std::optional<DownloadOutcome> stored;
  if (!outcome || outcome->kind == OutcomeKind::RecoveryRequired) {
    // The lease is dropped unfinished: it stays registered and abandoned, so
    // no update preparation begins until the program restarts.
    lease.reset();
  } else if (complete_update_lease(std::move(*lease), outcome->kind != OutcomeKind::Ready)) {
    // Stored only when the lease could be completed. If not, stored stays empty and finish_run
    // turns the run into WorkerLost, even though the worker had an outcome.
    stored = outcome;
  }
  state->finish_run(generation, std::move(stored));
}

Status request_download_cancel(const std::shared_ptr<DownloadControl>& control,
                               const std::shared_ptr<CandidateStore>& store) {
  std::optional<std::uint64_t> generation;
  {
    std::lock_guard lock(control->mutex);
    control->cancel_requested = true;
    // The lock is dropped before the store is called, so the worker is not held up at its own
    // exchange while the store cancels.
    generation = control->generation;
  }
  // A download that has not opened its generation yet finds the flag when it does and cancels
  // itself, so the request already counts as accepted.
  if (!generation) return ok_status();
  if (!store->cancel_download(*generation)) return code_error(kDownloadCancelFailed);
  return ok_status();
}

// Starts the worker and its supervisor for one run and returns the new generation. The slot mutex
// is held throughout and the state mutex is taken after it, the same order as in
// cancel_update_worker; reversing it in one place could deadlock the two.
Result<std::uint64_t> spawn_update_download_worker(DownloadRuntime& runtime, WorkerRequest request,
                                                   std::function<Status()> cancel) {
  WorkerSlot& slot = runtime.slot;
  std::lock_guard slot_lock(slot.mutex);
  if (slot.record) {
    // A used slot is free again only when its supervisor has signalled its end, so the join below
    // does not wait for a running download.
    if (!slot.supervisor || !slot.supervisor_done || !slot.supervisor_done->load()) return code_error(kWorkerBusy);
    slot.supervisor->join();
    slot.supervisor.reset();
    // The record stays in the slot here while the supervisor is already gone, so a further call
    // stops at the busy test above.
    if (runtime.state->snapshot().phase.kind == PhaseKind::WorkerLost) return code_error(kWorkerRecoveryRequired);
    slot.record.reset();
  }
  std::unique_lock state_lock(runtime.state->mutex());
  const std::uint64_t current = runtime.state->generation_locked();
  // The next generation is current + 1, which at the maximum would wrap to 0 and make an old
  // number valid again.
  if (current == std::numeric_limits<std::uint64_t>::max()) return code_error(kWorkerGenerationExhausted);
  auto lease = runtime.safety.begin_update_lease(update_safety::TaskKind::Sidecar, kUpdateLeaseLabel);
  if (!lease) return code_error(kWorkerNotAdmitted);
  if (!run_under_update_lease(*lease)) {
    (void)release_update_lease(std::move(*lease));
    return code_error(kWorkerNotAdmitted);
  }
  auto record = std::make_shared<WorkerRecord>();
  record->answer = std::make_shared<std::optional<DownloadOutcome>>();
  // The worker waits for its record before it runs, so the supervisor finds
  // the thread handle in place.
  auto go = std::make_shared<std::mutex>();
  // Locked before the thread exists, so the worker blocks on its first statement until the record
  // is filled.
  std::unique_lock go_lock(*go);
  auto worker = runtime.start_thread(kWorkerThreadName, [request = std::move(request), answer = record->answer, go] {
    { std::lock_guard wait(*go); }
    *answer = run_update_download_worker(request);
  });
  if (!worker) {
    go_lock.unlock();
    (void)complete_update_lease(std::move(*lease), true);
    return code_error(kWorkerSpawnFailed);
  }
  {
    std::lock_guard lock(record->mutex);
    record->lease.emplace(std::move(*lease));
    record->worker.emplace(std::move(*worker));
  }
  go_lock.unlock();
  // With a current generation of 7 this run is 8. The worker may already be running, but the state
  // mutex is still held, so Running and 8 become visible together.
  const std::uint64_t generation = current + 1;
  runtime.state->phase_locked() = DownloadPhase{PhaseKind::Running, {}};
  runtime.state->generation_locked() = generation;
  // Released before the supervisor starts, because set_phase further down locks the state itself.
  state_lock.unlock();

  auto done = std::make_shared<std::atomic<bool>>(false);
  auto supervisor = runtime.start_thread(kSupervisorThreadName, [record, state = runtime.state, generation, done] {
    supervise_update_download_worker(record, state, generation);
    // Set as the supervisor's last step, so the slot can ask whether it has ended without blocking
    // on a join.
    done->store(true);
  });
  // Filled even when the supervisor did not start: the worker is running, and the destructor needs
  // the record and the cancel operation to stop and join it.
  slot.record = record;
  slot.cancel = std::move(cancel);
  slot.generation = generation;
  if (supervisor) {
    slot.supervisor.emplace(std::move(*supervisor));
    slot.supervisor_done = done;
    return generation;
  }
  // The worker keeps running; its outcome is never stored, and the slot
  // answers busy from then on.
  slot.supervisor.reset();
  slot.supervisor_done.reset();
  runtime.state->set_phase(PhaseKind::WorkerLost);
  return code_error(kWorkerSupervisorFailed);
}

}  // namespace

Result<std::uint64_t> start_update_download_worker(OfficialUpdateRuntime& runtime, bool automatic) {
  std::lock_guard lock(runtime.mutex());
  if (runtime.state() != RuntimeState::Configured) return code_error(kDownloadNotConfigured);
  DownloadRuntime& download = *runtime.download();
  if (!phase_admits_run(download.state->snapshot().phase)) return code_error(kDownloadNotIdle);
  // An error here means the store could not answer; a plain false means there is something to
  // resume, and the run is started with resume set.
  auto absent = download.store->candidate_absent();
  if (!absent) return code_error(kDownloadRecoveryRequired);
  const bool clean = *absent;
  // An automatic check does not take up a candidate that is already there; only a requested run
  // resumes it.
  if (automatic && !clean) return code_error(kDownloadNotIdle);
  auto control = std::make_shared<DownloadControl>();
  std::shared_ptr<CandidateStore> store = download.store;
  // The closure shares ownership of the control and the store, so a cancel copied out of the slot
  // works after the slot has been reused.
  std::function<Status()> cancel = [control, store] { return request_download_cancel(control, store); };
  return spawn_update_download_worker(download, WorkerRequest{control, store, !clean, automatic}, std::move(cancel));
}

namespace {

Status cancel_update_worker(DownloadRuntime& runtime, std::uint64_t generation) {
  std::function<Status()> cancel;
  {
    std::lock_guard slot_lock(runtime.slot.mutex);
    if (!runtime.slot.record) return code_error(kWorkerIdle);
    if (generation != runtime.slot.generation) return code_error(kWorkerStale);
    std::lock_guard state_lock(runtime.state->mutex());
    DownloadPhase& phase = runtime.state->phase_locked();
    // Cancelling is accepted too, so a repeated cancel calls the store again. A finished or lost
    // run is refused, which keeps its phase from being overwritten.
    if (phase.kind != PhaseKind::Idle && phase.kind != PhaseKind::Running && phase.kind != PhaseKind::Cancelling)
      return code_error(kWorkerNotCancellable);
    phase = DownloadPhase{PhaseKind::Cancelling, {}};
    cancel = runtime.slot.cancel;
  }
  // Called on a copy after the slot and state mutexes are released, so the supervisor can store
  // its outcome while the store handles the cancel.
  return cancel();
}

}  // namespace

Status cancel_update_download(OfficialUpdateRuntime& runtime, std::uint64_t generation) {
  std::lock_guard lock(runtime.mutex());
  if (runtime.state() != RuntimeState::Configured) return code_error(kDownloadNotConfigured);
  return cancel_update_worker(*runtime.download(), generation);
}

// Cancels and joins whatever still runs. Joining the supervisor covers the worker as well, since
// the supervisor joins it first; the handles are taken under the slot mutex but joined outside it.
DownloadRuntime::~DownloadRuntime() {
  std::optional<std::thread> supervisor;
  std::function<Status()> cancel;
  {
    std::lock_guard lock(slot.mutex);
    supervisor = std::move(slot.supervisor);
    slot.supervisor.reset();
    cancel = slot.cancel;
    if (slot.record && !supervisor) {
      // No supervisor: join the worker itself.
      std::lock_guard record_lock(slot.record->mutex);
      if (slot.record->worker) supervisor = std::move(slot.record->worker);
      slot.record->worker.reset();
    }
  }
  if (supervisor && supervisor->joinable()) {
    (void)cancel();
    supervisor->join();
  }
}

}  // namespace vexlo::updater
