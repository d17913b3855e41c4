// Construction, shared helpers, windows and owners of the registry.
#include <algorithm>
#include <limits>

#include "registry_state.h"

namespace vexlo::update_safety {
namespace detail {
namespace {
constexpr std::uint64_t kMaxU64 = std::numeric_limits<std::uint64_t>::max();
}

// An empty clock reading becomes ClockOverflow, so callers can pass it on like any other registry
// error.
Result<std::uint64_t> read_clock(const Shared& shared) {
  std::optional<std::uint64_t> now = shared.clock();
  if (!now) return safety_error(UpdateSafetyError::Kind::ClockOverflow);
  return *now;
}

// Gate for calls that add or change windows and owners. It holds from the moment a close record
// exists, and during installation even without one. unregister_update_window does not use it.
bool close_or_installing(const RegistryState& st) {
  return st.close.has_value() || st.coordinator.phase().name == UpdatePhase::Name::Installing;
}

void reset_preparation_records(RegistryState& st) {
  // A close record is dropped only while no window has been recorded as closed. After the first
  // closed window it stays, and close_or_installing keeps refusing changes.
  if (st.close && st.close->closed.empty()) st.close.reset();
  const UpdatePhase& phase = st.coordinator.phase();
  // Only a preparation that is running or saved is cancelled; an operation that is already
  // installing is left alone.
  if (phase.name == UpdatePhase::Name::Preparing || phase.name == UpdatePhase::Name::Saved)
    (void)st.coordinator.cancel(phase.operation);
  st.native_saves.clear();
  st.acknowledged.clear();
}

// Windows and owners draw from this one counter, so their ids never coincide within a registry.
// The first id is 1, which leaves zero unused, and at the maximum the call fails instead of
// wrapping round to ids already given out.
Result<std::uint64_t> next_identity(RegistryState& st) {
  if (st.identity_counter == kMaxU64) return safety_error(UpdateSafetyError::Kind::InvalidIdentity);
  return ++st.identity_counter;
}

// Moving the revision makes earlier inventory witnesses differ from the current state, and the
// reset drops whatever was prepared for the old set of windows. The limit is checked first, so a
// failed bump changes nothing.
Status bump_inventory_revision(RegistryState& st) {
  if (st.inventory_revision == kMaxU64) return safety_error(UpdateSafetyError::Kind::InvalidIdentity);
  ++st.inventory_revision;
  reset_preparation_records(st);
  return {};
}

// The token has to match as well as the id, because every registry counts from 1 and a window of
// another registry could carry the same number.
bool window_known(const RegistryState& st, const TokenRef& token, const WindowIdentity& window) {
  return window.token == token && st.windows.count(window.id) != 0;
}

bool same_caller(const CallerIdentity& a, const CallerIdentity& b) { return a == b; }

// Complete means that native components 0 and 1 each have an owner and that every role of every
// window is filled by an owner from that same window. If window 7 has role 2, an owner with role 2
// in window 8 does not count. A window without roles asks for nothing.
bool integration_complete(const RegistryState& st, const TokenRef& token) {
  auto has_native = [&](std::uint8_t component) {
    return std::any_of(st.owners.begin(), st.owners.end(), [&](const auto& entry) {
      return !entry.second.caller.is_window() && entry.second.caller.component() == component;
    });
  };
  if (!has_native(0) || !has_native(1)) return false;
  for (const auto& [window_id, window] : st.windows) {
    for (std::uint8_t role : window.roles) {
      const bool found = std::any_of(st.owners.begin(), st.owners.end(), [&](const auto& entry) {
        const OwnerRecord& o = entry.second;
        return o.caller.is_window() && o.caller.window_identity().token == token &&
               o.caller.window_identity().id == window_id && o.role == role;
      });
      if (!found) return false;
    }
  }
  return true;
}

// The returned pointer leads into the owners map. It stays valid while other entries come and go,
// but not after this owner is erased, and it must be used only while the lock is held.
Result<OwnerRecord*> checked_owner(RegistryState& st, const TokenRef& token, const CallerIdentity& caller,
                                   const OwnerIdentity& owner) {
  using K = UpdateSafetyError::Kind;
  if (owner.token != token) return safety_error(K::StaleOwner);
  if (caller.is_window() && !window_known(st, token, caller.window_identity()))
    return safety_error(K::StaleWindow);
  auto it = st.owners.find(owner.id);
  if (it == st.owners.end()) return safety_error(K::StaleOwner);
  if (!same_caller(it->second.caller, caller)) return safety_error(K::WrongCaller);
  return &it->second;
}

bool owner_has_resource(const OwnerRecord& owner, const std::string& key) {
  return std::any_of(owner.resources.begin(), owner.resources.end(),
                     [&](const OwnedResource& r) { return r.key() == key; });
}

}  // namespace detail

using detail::Locked;
using K = UpdateSafetyError::Kind;

UpdateSafety UpdateSafety::create() { return create_with_clock(monotonic_clock_since_now()); }

UpdateSafety UpdateSafety::create_with_clock(Clock clock) {
  auto shared = std::make_shared<detail::Shared>();
  // Each registry gets a token object of its own, which is later compared with the one inside
  // window and owner identities to turn away those of another registry.
  shared->token = std::make_shared<const RegistryToken>();
  shared->clock = std::move(clock);
  return UpdateSafety(std::move(shared));
}

const TokenRef& UpdateSafety::token() const { return shared_->token; }

// Reads the clock without taking the lock, which works because the clock is not replaced after
// construction. A poisoned registry therefore still tells the time.
std::optional<std::uint64_t> UpdateSafety::now() const { return shared_->clock(); }

Result<WindowIdentity> UpdateSafety::register_update_window(std::string_view label,
                                                            std::uint8_t window_class) const {
  Locked lk(*shared_);
  // An earlier exception under the lock may have left the state half changed, so nothing is read
  // from it or written to it once it is poisoned.
  if (lk.poisoned()) return safety_error(K::Poisoned);
  auto& st = lk.st();
  if (detail::close_or_installing(st)) return safety_error(K::ResourceBusy);
  if (label.empty() || label.size() > kMaxLabel) return safety_error(K::InvalidIdentity);
  for (const auto& [id, w] : st.windows)
    if (w.label == label) return safety_error(K::Duplicate);
  // Comes after all the argument checks, so a refused registration does not disturb a running
  // preparation.
  VX_TRY(detail::bump_inventory_revision(st));
  VX_ASSIGN_OR_RETURN(auto id, detail::next_identity(st));

  detail::WindowRecord record;
  record.label = std::string(label);
  record.window_class = window_class;
  // Classes 1 to 4 start with one role, numbered one lower: class 3 gets role 2. Other classes
  // start with none.
  if (window_class >= 1 && window_class <= 4) record.roles.insert(static_cast<std::uint8_t>(window_class - 1));
  st.windows.emplace(id, std::move(record));
  return WindowIdentity{shared_->token, id};
}

Status UpdateSafety::set_window_roles(const WindowIdentity& window,
                                      const std::vector<std::uint8_t>& roles) const {
  Locked lk(*shared_);
  if (lk.poisoned()) return safety_error(K::Poisoned);
  auto& st = lk.st();
  if (detail::close_or_installing(st)) return safety_error(K::ResourceBusy);
  if (window.token != shared_->token) return safety_error(K::StaleWindow);
  auto it = st.windows.find(window.id);
  if (it == st.windows.end()) return safety_error(K::StaleWindow);
  // The set swallows repeats, so {1, 1} shrinks to one entry and the differing sizes reveal the
  // duplicate.
  std::set<std::uint8_t> next(roles.begin(), roles.end());
  if (next.size() != roles.size()) return safety_error(K::InvalidIdentity);
  // A window of class 5 can only be given an empty list.
  if (!next.empty() && it->second.window_class == 5) return safety_error(K::InvalidIdentity);
  // A role cannot be taken away while an owner fills it. With roles {0, 2} and an owner in role 2,
  // asking for {0} fails until that owner is retired.
  for (const auto& [owner_id, owner] : st.owners) {
    if (!owner.caller.is_window() || !owner.role) continue;
    const WindowIdentity& w = owner.caller.window_identity();
    if (w.token == shared_->token && w.id == window.id && next.count(*owner.role) == 0)
      return safety_error(K::MissingOwners);
  }
  // Setting the same roles again returns before the bump, so a running preparation and existing
  // witnesses are unaffected.
  if (next == it->second.roles) return {};
  VX_TRY(detail::bump_inventory_revision(st));
  it->second.roles = std::move(next);
  return {};
}

// Works during a close or an installation too, when windows have to be able to go away. The owners
// belonging to the window are removed along with it.
Status UpdateSafety::unregister_update_window(const WindowIdentity& window) const {
  Locked lk(*shared_);
  if (lk.poisoned()) return safety_error(K::Poisoned);
  auto& st = lk.st();
  if (!detail::window_known(st, shared_->token, window)) return safety_error(K::StaleWindow);
  VX_TRY(detail::bump_inventory_revision(st));
  for (auto it = st.owners.begin(); it != st.owners.end();) {
    const CallerIdentity& caller = it->second.caller;
    if (caller.is_window() && caller.window_identity().token == shared_->token &&
        caller.window_identity().id == window.id) {
      // The coordinator is told first, because the participant name lives in the owner record that
      // the next line erases. If it refuses, that owner and the window both stay registered.
      VX_TRY(st.coordinator.remove_participant(it->second.participant));
      it = st.owners.erase(it);
    } else {
      ++it;
    }
  }
  st.windows.erase(window.id);
  return {};
}

// Succeeds only when the caller lists exactly the registered windows, in any order. Distinct ids,
// an equal count and a lookup of each id together prove the sets equal: with windows 1 and 2
// registered, {1} fails on the count and {1, 3} on the lookup.
Result<InventoryWitness> UpdateSafety::capture_inventory_witness(
    const std::vector<WindowIdentity>& windows) const {
  Locked lk(*shared_);
  if (lk.poisoned()) return safety_error(K::Poisoned);
  auto& st = lk.st();
  std::set<std::uint64_t> ids;
  for (const WindowIdentity& w : windows) {
    if (w.token != shared_->token) return safety_error(K::StaleInventory);
    if (!ids.insert(w.id).second) return safety_error(K::StaleInventory);
  }
  if (ids.size() != st.windows.size()) return safety_error(K::StaleInventory);
  for (std::uint64_t id : ids)
    if (st.windows.count(id) == 0) return safety_error(K::StaleInventory);
  return InventoryWitness{shared_->token, st.inventory_revision};
}

Result<OwnerIdentity> UpdateSafety::register_update_owner(const CallerIdentity& caller,
                                                          std::optional<std::uint8_t> role,
                                                          std::uint64_t revision,
                                                          const std::vector<OwnedResource>& resources) const {
  Locked lk(*shared_);
  if (lk.poisoned()) return safety_error(K::Poisoned);
  auto& st = lk.st();
  if (detail::close_or_installing(st)) return safety_error(K::ResourceBusy);
  if (!caller.is_window()) {
    // A role belongs to a window, so a native caller must not name one, whereas a window caller
    // must name a role its window currently has.
    if (role) return safety_error(K::WrongCaller);
    // Only the preferences and the shared user library live without a window.
    if (caller.component() > 1) return safety_error(K::WrongCaller);
  } else {
    if (!detail::window_known(st, shared_->token, caller.window_identity())) return safety_error(K::StaleWindow);
    const auto& window = st.windows.at(caller.window_identity().id);
    if (!role || window.roles.count(*role) == 0) return safety_error(K::WrongCaller);
  }
  // The limit itself is already out of range, and an owner must bring at least one resource.
  if (revision >= kRevisionLimit || resources.empty()) return safety_error(K::InvalidIdentity);

  // Sorting a copy puts equal keys side by side, so comparing neighbours finds every repeat. It
  // also produces the key order that OwnerRecord promises.
  std::vector<OwnedResource> sorted(resources);
  std::sort(sorted.begin(), sorted.end(),
            [](const OwnedResource& a, const OwnedResource& b) { return a.key() < b.key(); });
  for (std::size_t i = 1; i < sorted.size(); ++i)
    if (sorted[i].key() == sorted[i - 1].key()) return safety_error(K::Duplicate);
  // Two rules across the registry: a caller has at most one owner per role, and a resource key
  // belongs to at most one owner.
  for (const auto& [id, owner] : st.owners) {
    if (owner.caller == caller && owner.role == role) return safety_error(K::Duplicate);
    for (const OwnedResource& r : sorted)
      if (detail::owner_has_resource(owner, r.key())) return safety_error(K::Duplicate);
  }
  VX_ASSIGN_OR_RETURN(auto id, detail::next_identity(st));
  // The owner id in decimal serves as the coordinator's participant name, so owner 12 is
  // participant "12".
  std::string participant = std::to_string(id);
  // Runs before the owner is stored, so a refusal leaves no owner without a participant; only the
  // id is used up.
  VX_TRY(st.coordinator.add_participant(participant, revision));

  detail::OwnerRecord record{caller, role, std::move(sorted), revision, std::move(participant)};
  st.owners.emplace(id, std::move(record));
  // Saves and acknowledgements gathered before this owner existed do not cover it. The inventory
  // revision stays as it is, since the set of windows has not changed.
  st.native_saves.clear();
  st.acknowledged.clear();
  return OwnerIdentity{shared_->token, id};
}

namespace {

Result<detail::OwnerRecord*> owner_for_change(detail::RegistryState& st, const TokenRef& token,
                                              const CallerIdentity& caller, const OwnerIdentity& owner) {
  if (detail::close_or_installing(st)) return safety_error(K::ResourceBusy);
  return detail::checked_owner(st, token, caller, owner);
}

}  // namespace

Status UpdateSafety::record_owner_revision(const CallerIdentity& caller, const OwnerIdentity& owner,
                                           std::uint64_t revision) const {
  Locked lk(*shared_);
  if (lk.poisoned()) return safety_error(K::Poisoned);
  auto& st = lk.st();
  VX_ASSIGN_OR_RETURN(auto record, owner_for_change(st, shared_->token, caller, owner));
  // Unlike registration, which merely refuses such a number, this also resets the preparation, so
  // nothing continues on the older revision still on record.
  if (revision >= kRevisionLimit) {
    detail::reset_preparation_records(st);
    return safety_error(K::InvalidIdentity);
  }
  // The record takes the new revision only after the coordinator has accepted it, which keeps the
  // two in step.
  VX_TRY(st.coordinator.set_participant_revision((record)->participant, revision));
  (record)->revision = revision;
  return {};
}

Status UpdateSafety::retire_update_owner(const CallerIdentity& caller, const OwnerIdentity& owner) const {
  Locked lk(*shared_);
  if (lk.poisoned()) return safety_error(K::Poisoned);
  auto& st = lk.st();
  VX_ASSIGN_OR_RETURN(auto record, owner_for_change(st, shared_->token, caller, owner));
  // Must come before the erase, which destroys the record that the pointer refers to.
  VX_TRY(st.coordinator.remove_participant((record)->participant));
  st.owners.erase(owner.id);
  st.native_saves.clear();
  st.acknowledged.clear();
  return {};
}

// All figures are taken under one lock and so describe the same moment. Abandoned leases are
// counted within leases as well as on their own.
Result<RegistryCounts> UpdateSafety::counts() const {
  Locked lk(*shared_);
  if (lk.poisoned()) return safety_error(K::Poisoned);
  const auto& st = lk.st();
  RegistryCounts c;
  c.windows = st.windows.size();
  c.owners = st.owners.size();
  c.leases = st.leases.size();
  for (const auto& [id, lease] : st.leases) c.abandoned_leases += lease.abandoned ? 1 : 0;
  c.held_resources = st.held.size();
  c.tasks = st.coordinator.task_count();
  c.native_saves = st.native_saves.size();
  c.coverage_boundaries = st.coverage.size();
  c.inventory_revision = st.inventory_revision;
  c.coverage_revision = st.coverage_revision;
  c.close_record = st.close.has_value();
  return c;
}

}  // namespace vexlo::update_safety
