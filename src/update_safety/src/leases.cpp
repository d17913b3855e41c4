// Update leases: the registry's record that a native operation is running.
// begin → run_under (started) → complete, or begin → release; a live handle
// dropped on the way abandons its lease for the rest of the process.
#include "registry_state.h"

namespace vexlo::update_safety {

using detail::LeaseAccess;
using detail::LeaseWitness;
using detail::Locked;
using K = UpdateSafetyError::Kind;

namespace detail {

// The caller must hold the registry lock. The identity is drawn first, so if none is left nothing
// has been recorded and the caller has just its own task to undo.
Result<UpdateLease> register_update_lease(Shared& shared, const std::shared_ptr<Shared>& self,
                                          LeaseWitness witness, std::string_view label) {
  auto& st = shared.st;
  VX_ASSIGN_OR_RETURN(auto id, next_identity(st));
  // Marks the resource as taken until the lease is settled. The key is copied here because the
  // witness is moved into the record below.
  if (witness.kind != LeaseWitness::Kind::Plain) st.held.emplace(witness.resource_key, id);
  LeaseRecord record;
  record.witness = std::move(witness);
  record.label.assign(label);
  st.leases.emplace_hint(st.leases.end(), id, std::move(record));
  return LeaseAccess::make(id, self);
}

// Expects the lease to be out of the table already. The resource key is freed before any step that
// can fail, so an error from the coordinator does not leave the resource held.
Status settle_removed_update_lease(RegistryState& st, LeaseWitness witness, bool confirmed,
                                   std::uint64_t now) {
  switch (witness.kind) {
    case LeaseWitness::Kind::Plain:
      VX_TRY(st.coordinator.end_task(witness.task));
      return {};
    case LeaseWitness::Kind::Resource:
      st.held.erase(witness.resource_key);
      VX_TRY(st.coordinator.end_task(witness.task));
      return {};
    case LeaseWitness::Kind::PreparationSave: {
      st.held.erase(witness.resource_key);
      const SaveWitness& save = witness.save;
      // Past the deadline the save is neither counted nor answered with a reset; the error goes to
      // the caller.
      VX_TRY(st.coordinator.check_deadline(save.operation, now));
      auto owner = st.owners.find(save.owner.id);
      // The save counts only for the state it was begun with: if it was for revision 7 and the
      // owner is now at 8, the newer changes are not covered.
      if (confirmed && owner != st.owners.end() && owner->second.revision == save.revision) {
        st.native_saves.emplace(std::move(witness.resource_key), save.operation, save.owner.id, save.revision);
      } else {
        // An unconfirmed preparation save cannot count: the preparation must
        // be started again.
        reset_preparation_records(st);
      }
      return {};
    }
  }
  return {};
}

}  // namespace detail

namespace {

// Ends a task begun for a lease whose registration then failed.
Error undo_task(detail::RegistryState& st, std::uint64_t task, Error registration) {
  // If the task cannot be ended either, that error is returned in place of the registration error.
  VX_TRY(st.coordinator.end_task(task));
  return registration;
}

}  // namespace

Result<UpdateLease> UpdateSafety::begin_update_lease(TaskKind kind, std::string_view label) const {
  Locked lk(*shared_);
  if (lk.poisoned()) return safety_error(K::Poisoned);
  auto& st = lk.st();
  // No new plain or resource lease starts while st.close is set; strict preparation saves do not
  // make this test.
  if (st.close) return safety_error(K::ResourceBusy);
  // The task comes first because the lease record needs its number; that is why a failed
  // registration has to end it again.
  VX_ASSIGN_OR_RETURN(auto task, st.coordinator.begin_task(kind));
  LeaseWitness witness;
  witness.kind = LeaseWitness::Kind::Plain;
  witness.task = task;
  auto lease = detail::register_update_lease(*shared_, shared_, std::move(witness), label);
  if (!lease) return undo_task(st, task, std::move(lease).error());
  return lease;
}

// With a witness, the caller must be the owner at its current revision and the resource must
// belong to it. Without one, the only conditions are that no close is under way and that the
// resource is free.
Result<UpdateLease> UpdateSafety::begin_witnessed_update_lease(const std::optional<LeaseOwnerWitness>& witness,
                                                               const OwnedResource& resource,
                                                               std::string_view label) const {
  Locked lk(*shared_);
  if (lk.poisoned()) return safety_error(K::Poisoned);
  auto& st = lk.st();
  if (st.close) return safety_error(K::ResourceBusy);
  if (witness) {
    VX_ASSIGN_OR_RETURN(auto owner, detail::checked_owner(st, shared_->token, witness->caller, witness->owner));
    if ((owner)->revision != witness->revision || !detail::owner_has_resource(*owner, resource.key()))
      return safety_error(K::WrongCaller);
  }
  // A resource has at most one lease. Testing before begin_task leaves no task to undo on refusal.
  if (st.held.count(resource.key()) != 0) return safety_error(K::ResourceBusy);
  VX_ASSIGN_OR_RETURN(auto task, st.coordinator.begin_task(TaskKind::Sidecar));
  LeaseWitness lw;
  lw.kind = LeaseWitness::Kind::Resource;
  lw.task = task;
  lw.resource_key = resource.key();
  auto lease = detail::register_update_lease(*shared_, shared_, std::move(lw), label);
  if (!lease) return undo_task(st, task, std::move(lease).error());
  return lease;
}

// Begins no coordinator task: this lease belongs to the preparation operation itself and is bound
// by its deadline. The owner must match the save's revision and have the resource.
Result<UpdateLease> UpdateSafety::begin_strict_preparation_save(const CallerIdentity& caller,
                                                                const SaveWitness& save,
                                                                const OwnedResource& resource) const {
  Locked lk(*shared_);
  if (lk.poisoned()) return safety_error(K::Poisoned);
  auto& st = lk.st();
  VX_ASSIGN_OR_RETURN(auto owner, detail::checked_owner(st, shared_->token, caller, save.owner));
  if ((owner)->revision != save.revision || !detail::owner_has_resource(*owner, resource.key()))
    return safety_error(K::WrongCaller);
  VX_ASSIGN_OR_RETURN(auto now, detail::read_clock(*shared_));
  VX_TRY(st.coordinator.check_deadline(save.operation, now));
  // An owner that has acknowledged the preparation may not write again, as that would change what
  // it acknowledged.
  if (st.acknowledged.count(save.owner.id) != 0) return core_error(PreparationError::of(PreparationError::Kind::Gated));
  if (st.held.count(resource.key()) != 0) return safety_error(K::ResourceBusy);
  // A new write withdraws the earlier confirmed save with the same key; the record returns only
  // when this lease completes successfully.
  st.native_saves.erase(detail::NativeSaveRecord{resource.key(), save.operation, save.owner.id, save.revision});
  LeaseWitness lw;
  lw.kind = LeaseWitness::Kind::PreparationSave;
  lw.resource_key = resource.key();
  lw.save = save;
  return detail::register_update_lease(*shared_, shared_, std::move(lw), "strict preparation save");
}

// Abandoned leases are listed too, since abandoning marks the record and does not remove it.
Result<std::vector<std::string>> UpdateSafety::active_lease_labels() const {
  Locked lk(*shared_);
  if (lk.poisoned()) return safety_error(K::Poisoned);
  std::vector<std::string> labels;
  for (const auto& [id, lease] : lk.st().leases) labels.push_back(lease.label);
  return labels;
}

Result<std::vector<TaskKind>> UpdateSafety::running_task_kinds() const {
  Locked lk(*shared_);
  if (lk.poisoned()) return safety_error(K::Poisoned);
  std::vector<TaskKind> kinds;
  for (const auto& [id, lease] : lk.st().leases) {
    // These leases have no task whose kind could be asked for.
    if (lease.witness.kind == LeaseWitness::Kind::PreparationSave) continue;
    if (auto kind = lk.st().coordinator.task_kind(lease.witness.task)) kinds.push_back(*kind);
  }
  return kinds;
}

// ---- The handle --------------------------------------------------------------

UpdateLease& UpdateLease::operator=(UpdateLease&& other) noexcept {
  if (this != &other) {
    // Must come before id_ is overwritten, because the old record is looked up by it.
    abandon();
    id_ = other.id_;
    shared_ = std::move(other.shared_);
  }
  return *this;
}

// Leaves the record, its task and any held resource key in place, so the resource stays busy. A
// handle already completed, released or moved from has no shared reference and does nothing.
void UpdateLease::abandon() noexcept {
  if (!shared_) return;
  // Empties the handle first, so a second call is harmless. The local reference outlives the lock
  // below, so the mutex is not destroyed while locked.
  std::shared_ptr<detail::Shared> shared = std::move(shared_);
  {
    Locked lk(*shared);
    if (lk.poisoned()) return;
    auto& st = lk.st();
    auto it = st.leases.find(id_);
    if (it == st.leases.end()) return;
    it->second.abandoned = true;
    // Nobody can confirm this save any more, so its preparation is cancelled at once. There is no
    // way to report a failure from here.
    if (it->second.witness.kind == LeaseWitness::Kind::PreparationSave)
      (void)st.coordinator.cancel(it->second.witness.save.operation);
  }
}

// Marks the lease as started, which can happen once. It runs nothing itself: the caller does the
// work after a success and then completes the lease.
Status run_under_update_lease(UpdateLease& lease) {
  if (!lease.live()) return safety_error(K::MissingLease);
  detail::Shared& shared = *LeaseAccess::shared(lease);
  Locked lk(shared);
  if (lk.poisoned()) return safety_error(K::Poisoned);
  auto& st = lk.st();
  auto it = st.leases.find(lease.id());
  if (it == st.leases.end()) return safety_error(K::MissingLease);
  const LeaseWitness& witness = it->second.witness;
  // Time may have passed since the save was begun, so deadline and owner revision are tested again
  // before the write starts.
  if (witness.kind == LeaseWitness::Kind::PreparationSave) {
    VX_ASSIGN_OR_RETURN(auto now, detail::read_clock(shared));
    VX_TRY(st.coordinator.check_deadline(witness.save.operation, now));
    auto owner = st.owners.find(witness.save.owner.id);
    if (owner == st.owners.end() || owner->second.revision != witness.save.revision)
      return safety_error(K::StaleOwner);
  }
  if (it->second.started) return safety_error(K::LeaseAlreadyStarted);
  it->second.started = true;
  return {};
}

// Changes the kind of a running task, for example from Recording to Finalizing, without a gap in
// which no task is registered. Only a started plain lease qualifies.
Status retag_update_lease(UpdateLease& lease, TaskKind kind) {
  if (!lease.live()) return safety_error(K::MissingLease);
  Locked lk(*LeaseAccess::shared(lease));
  if (lk.poisoned()) return safety_error(K::Poisoned);
  auto& st = lk.st();
  auto it = st.leases.find(lease.id());
  if (it == st.leases.end()) return safety_error(K::MissingLease);
  if (!it->second.started || it->second.witness.kind != LeaseWitness::Kind::Plain)
    return safety_error(K::CleanupNotConfirmed);
  VX_TRY(st.coordinator.set_task_kind(it->second.witness.task, kind));
  return {};
}

namespace {

// Completion and release differ only in what a started entry means and in
// the verdict. The handle's shared reference is moved out before the lock is
// released so that the registry cannot be destroyed while it is held; on a
// failure the still-live handle is dropped after the lock is released.
Status finish_lease(UpdateLease& lease, bool completing, bool confirmed) {
  if (!lease.live()) return safety_error(K::MissingLease);
  std::shared_ptr<detail::Shared> keep;
  Status result;
  {
    detail::Shared& shared = *LeaseAccess::shared(lease);
    Locked lk(shared);
    if (lk.poisoned()) return safety_error(K::Poisoned);
    // Read before anything is altered: if the clock fails, the record is untouched and the handle
    // still live, so dropping it abandons the lease.
    VX_ASSIGN_OR_RETURN(auto now, detail::read_clock(shared));
    auto& st = lk.st();
    auto it = st.leases.find(lease.id());
    if (it == st.leases.end()) return safety_error(K::MissingLease);
    // Work that never started cannot be completed, and work that did start cannot be released as
    // if it had not.
    if (completing && !it->second.started) return safety_error(K::CleanupNotConfirmed);
    if (!completing && it->second.started) return safety_error(K::LeaseAlreadyStarted);
    // Taken out before the erase, which destroys the record and invalidates the iterator.
    LeaseWitness witness = std::move(it->second.witness);
    st.leases.erase(it);
    // From here the lease is over even if settling fails: the handle has given up its reference,
    // so dropping it abandons nothing.
    keep = LeaseAccess::take(lease);
    result = detail::settle_removed_update_lease(st, std::move(witness), confirmed, now);
  }
  return result;
}

}  // namespace

// Takes the handle by value, so the caller cannot use it again whatever the result. The failed
// flag matters just for a preparation save, where it resets the preparation; other leases settle
// the same way.
Status complete_update_lease(UpdateLease lease, bool failed) {
  return finish_lease(lease, /*completing=*/true, /*confirmed=*/!failed);
}

// For a lease that was begun but not run. Releasing a preparation save counts as unconfirmed, so
// within the deadline it resets the preparation records.
Status release_update_lease(UpdateLease lease) {
  return finish_lease(lease, /*completing=*/false, /*confirmed=*/false);
}

}  // namespace vexlo::update_safety
