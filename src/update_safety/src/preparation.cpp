// The preparation exchange as the registry runs it: start, deadline,
// acknowledgements, cancel, the close plan and the move to installing.
#include "registry_state.h"

namespace vexlo::update_safety {

using detail::Locked;
using K = UpdateSafetyError::Kind;

namespace {

bool preparing_or_saved(const UpdatePhase& phase) {
  return phase.name == UpdatePhase::Name::Preparing || phase.name == UpdatePhase::Name::Saved;
}

// Reads the clock at the moment of the call. The callers in this file that also test for Saved do
// so after this check, so they judge the phase as the deadline check left it.
Status check_operation_at_now(detail::Shared& shared, std::uint64_t operation) {
  VX_ASSIGN_OR_RETURN(auto now, detail::read_clock(shared));
  VX_TRY(shared.st.coordinator.check_deadline(operation, now));
  return {};
}

// The revision is part of the pair, so a plan goes stale when an owner stays but changes: (4, 2)
// in the plan does not equal (4, 3) in the registry.
std::set<std::pair<std::uint64_t, std::uint64_t>> owner_pairs(const detail::RegistryState& st) {
  std::set<std::pair<std::uint64_t, std::uint64_t>> pairs;
  for (const auto& [id, owner] : st.owners) pairs.emplace(id, owner.revision);
  return pairs;
}

std::set<std::uint64_t> window_ids(const detail::RegistryState& st) {
  std::set<std::uint64_t> ids;
  for (const auto& [id, w] : st.windows) ids.insert(id);
  return ids;
}

// The inventory half of the saved-preparation check.
bool plan_matches_inventory(const detail::RegistryState& st, const TokenRef& token, const ClosePlan& plan) {
  // Whole sets are compared, so a window or owner that was added counts as much as one that is
  // gone. Any lease still held also fails the match, although the plan records none.
  return plan.token == token && plan.inventory_revision == st.inventory_revision &&
         plan.window_ids == window_ids(st) && plan.owners == owner_pairs(st) && st.leases.empty() &&
         detail::integration_complete(st, token);
}

// The caller must already hold the registry lock; this helper works on the shared state directly.
Status verify_saved_locked(detail::Shared& shared, const ClosePlan& plan) {
  VX_TRY(check_operation_at_now(shared, plan.operation));
  const auto& st = shared.st;
  // An existing close record refuses too, so admitting the same plan a second time gives
  // StaleInventory while that record stands.
  if (st.close || !plan_matches_inventory(st, shared.token, plan) ||
      !st.coordinator.phase().is(UpdatePhase::Name::Saved, plan.operation))
    return safety_error(K::StaleInventory);
  return {};
}

}  // namespace

Result<PreparationBegun> UpdateSafety::start_update_preparation(const InventoryWitness& witness,
                                                                std::uint64_t duration_ms) const {
  Locked lk(*shared_);
  if (lk.poisoned()) return safety_error(K::Poisoned);
  auto& st = lk.st();
  if (detail::close_or_installing(st)) return safety_error(K::ResourceBusy);
  // The witness must describe the inventory as it is now: one taken at revision 7 is refused once
  // the registry is at 8, and the caller has to read a new one.
  if (witness.token != shared_->token || witness.revision != st.inventory_revision)
    return safety_error(K::StaleInventory);
  if (!detail::integration_complete(st, shared_->token)) return safety_error(K::MissingOwners);
  if (!st.leases.empty()) return safety_error(K::ResourceBusy);
  VX_ASSIGN_OR_RETURN(auto now, detail::read_clock(*shared_));
  VX_ASSIGN_OR_RETURN(auto start, st.coordinator.begin_preparation(now, duration_ms));

  // Cleared after the coordinator has accepted the start, so a refused start leaves the earlier
  // save and acknowledgement records as they were.
  st.native_saves.clear();
  st.acknowledged.clear();
  PreparationBegun begun;
  begun.operation = start.operation;
  begun.participants.reserve(st.owners.size());
  for (const auto& [id, owner] : st.owners) {
    PreparationParticipant p;
    p.owner = OwnerIdentity{shared_->token, id};
    p.operation = begun.operation;
    p.revision = owner.revision;
    if (owner.caller.is_window()) {
      // Kind 2 marks an owner that lives in a window, while other owners carry their component
      // code. The commands use this to tell which owners are asked by event and which are called
      // directly. If the window is not found the label stays unset, and lookups by label pass over
      // the participant.
      p.kind = 2;
      auto w = st.windows.find(owner.caller.window_identity().id);
      if (w != st.windows.end()) p.window_label = w->second.label;
    } else {
      p.kind = owner.caller.component();
    }
    begun.participants.push_back(std::move(p));
  }
  return begun;
}

Result<UpdatePhase> UpdateSafety::snapshot_update_phase() const {
  Locked lk(*shared_);
  if (lk.poisoned()) return safety_error(K::Poisoned);
  return lk.st().coordinator.phase();
}

Status UpdateSafety::enforce_preparation_deadline(std::uint64_t operation) const {
  Locked lk(*shared_);
  if (lk.poisoned()) return safety_error(K::Poisoned);
  return check_operation_at_now(*shared_, operation);
}

Status UpdateSafety::acknowledge_owner_ready(const CallerIdentity& caller, const SaveWitness& save) const {
  Locked lk(*shared_);
  if (lk.poisoned()) return safety_error(K::Poisoned);
  auto& st = lk.st();
  VX_ASSIGN_OR_RETURN(auto owner, detail::checked_owner(st, shared_->token, caller, save.owner));
  VX_TRY(check_operation_at_now(*shared_, save.operation));
  detail::OwnerRecord& record = *owner;
  // A mismatch, such as a save of revision 5 when the record is at 6, also resets the preparation
  // records. The refusals for a held or unsaved resource below leave them alone.
  if (record.revision != save.revision) {
    detail::reset_preparation_records(st);
    return safety_error(K::MissingNativeSave);
  }
  for (const OwnedResource& r : record.resources) {
    if (st.held.count(r.key()) != 0) return safety_error(K::MissingNativeSave);
    // The save record must match resource, operation, owner and revision together, so a save made
    // for an earlier operation does not count. An owner with no resources has nothing to show and
    // goes straight on.
    if (st.native_saves.count(detail::NativeSaveRecord{r.key(), save.operation, save.owner.id, save.revision}) == 0)
      return safety_error(K::MissingNativeSave);
  }
  VX_ASSIGN_OR_RETURN(auto now, detail::read_clock(*shared_));
  VX_TRY(st.coordinator.acknowledge(save.operation, record.participant, record.revision, Acknowledgement::ready(),
                                    now));
  // Marked once the coordinator has accepted the answer; from then on preparation_owner_roles
  // leaves this owner out.
  st.acknowledged.insert(save.owner.id);
  return {};
}

Status UpdateSafety::report_owner_save_failure(const CallerIdentity& caller, const SaveWitness& save) const {
  Locked lk(*shared_);
  if (lk.poisoned()) return safety_error(K::Poisoned);
  auto& st = lk.st();
  VX_ASSIGN_OR_RETURN(auto owner, detail::checked_owner(st, shared_->token, caller, save.owner));
  VX_ASSIGN_OR_RETURN(auto now, detail::read_clock(*shared_));
  // A failure needs no proof of saved resources, and the revision passed on is the one the caller
  // reported. The owner is not added to acknowledged. An ok status here means that the failure was
  // taken in, not that anything was saved.
  VX_TRY(st.coordinator.acknowledge(save.operation, (owner)->participant, save.revision, Acknowledgement::failed(),
                                    now));
  return {};
}

Status UpdateSafety::cancel_update_preparation(std::uint64_t operation) const {
  Locked lk(*shared_);
  if (lk.poisoned()) return safety_error(K::Poisoned);
  auto& st = lk.st();
  // Once a listed window has closed, the cancel is refused and the preparation records are reset.
  if (st.close && !st.close->closed.empty()) {
    detail::reset_preparation_records(st);
    return safety_error(K::ResourceBusy);
  }
  // The coordinator decides first, so a cancel it refuses leaves the close and save records
  // untouched.
  VX_TRY(st.coordinator.cancel(operation));
  st.close.reset();
  st.native_saves.clear();
  st.acknowledged.clear();
  return {};
}

Status UpdateSafety::record_window_closed(const WindowIdentity& window) const {
  Locked lk(*shared_);
  if (lk.poisoned()) return safety_error(K::Poisoned);
  auto& st = lk.st();
  // The test of st.close comes first because the later terms read through it. A repeated report is
  // refused as well: with must_close {3, 5}, a second report for 3 finds it in closed and ends as
  // StaleWindow.
  const bool listed = st.close && window.token == shared_->token && st.close->must_close.count(window.id) != 0 &&
                      st.close->closed.count(window.id) == 0 && st.windows.count(window.id) != 0;
  if (!listed) {
    detail::reset_preparation_records(st);
    return safety_error(K::StaleWindow);
  }
  const std::uint64_t operation = st.close->operation;
  VX_TRY(check_operation_at_now(*shared_, operation));
  if (!st.coordinator.phase().is(UpdatePhase::Name::Saved, operation)) {
    detail::reset_preparation_records(st);
    return safety_error(K::MissingOwners);
  }
  // The window moves from the inventory to closed within one lock, and from here on a cancel is
  // refused.
  st.windows.erase(window.id);
  st.close->closed.insert(window.id);
  return {};
}

Result<ClosePlan> UpdateSafety::plan_update_close(std::uint64_t operation) const {
  Locked lk(*shared_);
  if (lk.poisoned()) return safety_error(K::Poisoned);
  auto& st = lk.st();
  if (st.close || !detail::integration_complete(st, shared_->token) || !st.leases.empty())
    return safety_error(K::MissingOwners);
  VX_TRY(check_operation_at_now(*shared_, operation));
  if (!st.coordinator.phase().is(UpdatePhase::Name::Saved, operation)) return safety_error(K::MissingOwners);

  ClosePlan plan;
  plan.token = shared_->token;
  plan.operation = operation;
  plan.inventory_revision = st.inventory_revision;
  // Labels, identities and roles are copied under the same lock as the revision and owners, so the
  // plan describes one moment and can be compared with the registry later.
  for (const auto& [id, w] : st.windows) {
    plan.windows.push_back(ClosePlanWindow{w.label, WindowIdentity{shared_->token, id}, w.roles});
    plan.window_ids.insert(id);
  }
  plan.owners = owner_pairs(st);
  return plan;
}

Result<std::vector<std::uint8_t>> UpdateSafety::preparation_owner_roles(std::uint64_t operation) const {
  Locked lk(*shared_);
  if (lk.poisoned()) return safety_error(K::Poisoned);
  auto& st = lk.st();
  const UpdatePhase& phase = st.coordinator.phase();
  if (!preparing_or_saved(phase) || phase.operation != operation) return safety_error(K::StaleOwner);
  std::set<std::uint8_t> codes;
  for (const auto& [id, owner] : st.owners) {
    if (st.acknowledged.count(id) != 0) continue;
    // Component codes pass through unchanged. Window roles 0 to 3 become 2 to 5, so role 1 gives
    // 3, which kWaitingNames lists as nle_save. A window owner with no role or a higher one is
    // reported as 9.
    if (!owner.caller.is_window()) codes.insert(owner.caller.component());
    else if (owner.role && *owner.role <= 3) codes.insert(static_cast<std::uint8_t>(*owner.role + 2));
    else codes.insert(9);
  }
  // The set makes the codes sorted and unique: two editor windows still waiting give one entry.
  return std::vector<std::uint8_t>(codes.begin(), codes.end());
}

Status UpdateSafety::verify_saved_preparation(const ClosePlan& plan) const {
  Locked lk(*shared_);
  if (lk.poisoned()) return safety_error(K::Poisoned);
  return verify_saved_locked(*shared_, plan);
}

Status UpdateSafety::admit_update_close(const ClosePlan& plan,
                                        const std::vector<WindowIdentity>& must_close) const {
  Locked lk(*shared_);
  if (lk.poisoned()) return safety_error(K::Poisoned);
  VX_TRY(verify_saved_locked(*shared_, plan));
  auto& st = lk.st();
  detail::CloseRecord record;
  record.operation = plan.operation;
  for (const WindowIdentity& w : must_close) {
    // The record is built aside and stored after the loop, so one unknown window leaves st.close
    // unset and none of the list admitted.
    if (!detail::window_known(st, shared_->token, w)) return safety_error(K::StaleWindow);
    record.must_close.insert(w.id);
  }
  st.close = std::move(record);
  return {};
}

Result<std::uint64_t> UpdateSafety::begin_update_installation(const ClosePlan& plan,
                                                              const CoverageWitness& coverage) const {
  // This call takes the registry lock itself, so it has to come before the lock below. The
  // registry is free between the two, which is why the inventory is compared a second time before
  // the coordinator moves on.
  VX_TRY(verify_saved_preparation(plan));
  Locked lk(*shared_);
  if (lk.poisoned()) return safety_error(K::Poisoned);
  auto& st = lk.st();
  if (coverage.token != shared_->token || coverage.revision != st.coverage_revision)
    return safety_error(K::StaleCoverage);
  if (!plan_matches_inventory(st, shared_->token, plan)) return safety_error(K::StaleInventory);
  VX_ASSIGN_OR_RETURN(auto now, detail::read_clock(*shared_));
  VX_TRY(st.coordinator.begin_installation(plan.operation, now));
  return plan.operation;
}

}  // namespace vexlo::update_safety
