#pragma once
// UpdateSafety: the one place where the native side records everything that
// must be quiet before an update may be installed — windows that can hold
// documents, owners of open documents, leases of running native work,
// coverage boundaries and the phase of the update preparation.
//
// A small value, copied freely; every copy shares the registry (behind one
// mutex) and the injected millisecond clock. Every operation takes the lock
// for its whole run and keeps it short: a lease is taken around single file
// writes, so begin/start/complete are on hot paths. An exception thrown while
// the lock is held poisons the registry for good; every later operation then
// fails with Poisoned.
//
// Lock order: any subsystem's own lock (runtime window inventory, capture work
// slot, preferences coordinator, camera owner, ...) before this one, never
// after. Dropping a live UpdateLease takes this lock, so no code drops one
// while it holds it.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vexlo/update_safety/coordinator.h"
#include "vexlo/update_safety/errors.h"
#include "vexlo/update_safety/identities.h"

namespace vexlo::update_safety {

namespace detail {
struct Shared;
struct LeaseAccess;
}

// Whole milliseconds since the registry was created; nullopt when the value
// does not fit in 64 bits (ClockOverflow).
using Clock = std::function<std::optional<std::uint64_t>()>;

// The production clock: monotonic, counted from the moment it is made.
Clock monotonic_clock_since_now();

class UpdateLease;

// Sizes of the registry's tables, for diagnostics and tests.
struct RegistryCounts {
  std::size_t windows = 0;
  std::size_t owners = 0;
  std::size_t leases = 0;
  std::size_t abandoned_leases = 0;
  std::size_t held_resources = 0;
  std::size_t tasks = 0;
  std::size_t native_saves = 0;
  std::size_t coverage_boundaries = 0;
  std::uint64_t inventory_revision = 0;
  std::uint64_t coverage_revision = 0;
  bool close_record = false;
};

class UpdateSafety {
 public:
  static constexpr std::size_t kMaxLabel = 128;
  static constexpr std::uint64_t kRevisionLimit = std::uint64_t{1} << 53;
  // The deadline the preparation protocol gives every preparation.
  static constexpr std::uint64_t kPreparationDeadlineMs = 30000;

  // new_update_safety: the empty registry with the monotonic clock.
  static UpdateSafety create();
  static UpdateSafety create_with_clock(Clock clock);

  const TokenRef& token() const;
  // Reads the injected clock (outside the lock).
  std::optional<std::uint64_t> now() const;

  // ---- Windows and owners ------------------------------------------------
  Result<WindowIdentity> register_update_window(std::string_view label, std::uint8_t window_class) const;
  Status set_window_roles(const WindowIdentity& window, const std::vector<std::uint8_t>& roles) const;
  Status unregister_update_window(const WindowIdentity& window) const;
  Result<InventoryWitness> capture_inventory_witness(const std::vector<WindowIdentity>& windows) const;
  Result<OwnerIdentity> register_update_owner(const CallerIdentity& caller, std::optional<std::uint8_t> role,
                                              std::uint64_t revision,
                                              const std::vector<OwnedResource>& resources) const;
  Status record_owner_revision(const CallerIdentity& caller, const OwnerIdentity& owner,
                               std::uint64_t revision) const;
  Status retire_update_owner(const CallerIdentity& caller, const OwnerIdentity& owner) const;

  // ---- Preparation -------------------------------------------------------
  Result<PreparationBegun> start_update_preparation(const InventoryWitness& witness,
                                                    std::uint64_t duration_ms) const;
  Result<UpdatePhase> snapshot_update_phase() const;
  Status enforce_preparation_deadline(std::uint64_t operation) const;
  Status acknowledge_owner_ready(const CallerIdentity& caller, const SaveWitness& save) const;
  // A failed save of an owner; aborts the preparation (always an error).
  Status report_owner_save_failure(const CallerIdentity& caller, const SaveWitness& save) const;
  Status cancel_update_preparation(std::uint64_t operation) const;
  Status record_window_closed(const WindowIdentity& window) const;
  Result<ClosePlan> plan_update_close(std::uint64_t operation) const;
  // Kind codes of the owners that have not acknowledged, ascending, unique:
  // 0 preferences, 1 user library, 2 Editor, 3 Nle, 4 Reels, 5 Presentation.
  Result<std::vector<std::uint8_t>> preparation_owner_roles(std::uint64_t operation) const;
  Status verify_saved_preparation(const ClosePlan& plan) const;
  // Opens the close record of a saved preparation: the windows listed must
  // close (record_window_closed) before the installation goes on.
  Status admit_update_close(const ClosePlan& plan, const std::vector<WindowIdentity>& must_close) const;
  Result<std::uint64_t> begin_update_installation(const ClosePlan& plan,
                                                  const CoverageWitness& coverage) const;

  // ---- Coverage ------------------------------------------------------------
  Status register_coverage_boundary(CoverageBoundary boundary) const;
  Result<CoverageWitness> verify_update_coverage() const;
  // Indices 0..13 that have no boundary, ascending.
  Result<std::vector<std::uint8_t>> missing_coverage_boundaries() const;
  // The missing indices and a copy of every registered boundary, by index.
  Result<CoverageSnapshot> snapshot_update_coverage() const;

  // ---- Leases ----------------------------------------------------------------
  Result<UpdateLease> begin_update_lease(TaskKind kind, std::string_view label) const;
  Result<UpdateLease> begin_witnessed_update_lease(const std::optional<LeaseOwnerWitness>& witness,
                                                   const OwnedResource& resource,
                                                   std::string_view label) const;
  Result<UpdateLease> begin_strict_preparation_save(const CallerIdentity& caller, const SaveWitness& save,
                                                    const OwnedResource& resource) const;

  Result<RegistryCounts> counts() const;
  // Kinds of the running tasks in task-id order.
  Result<std::vector<TaskKind>> running_task_kinds() const;
  // The labels of the registered leases, in lease-id order: what keeps a
  // preparation from beginning, for the log.
  Result<std::vector<std::string>> active_lease_labels() const;

 private:
  explicit UpdateSafety(std::shared_ptr<detail::Shared> shared) : shared_(std::move(shared)) {}
  std::shared_ptr<detail::Shared> shared_;

  friend class UpdateLease;
  friend struct detail::LeaseAccess;
  friend Status run_under_update_lease(UpdateLease& lease);
  friend Status retag_update_lease(UpdateLease& lease, TaskKind kind);
  friend Status complete_update_lease(UpdateLease lease, bool failed);
  friend Status release_update_lease(UpdateLease lease);
};

// The handle of one registered lease. Movable between threads, not copyable.
// Dropping a live handle abandons the lease: it stays registered for the rest
// of the process (so no later preparation can begin) and a strict preparation
// save also cancels its preparation.
class UpdateLease {
 public:
  UpdateLease(UpdateLease&& other) noexcept : id_(other.id_), shared_(std::move(other.shared_)) {}
  UpdateLease& operator=(UpdateLease&& other) noexcept;
  UpdateLease(const UpdateLease&) = delete;
  UpdateLease& operator=(const UpdateLease&) = delete;
  ~UpdateLease() { abandon(); }

  bool live() const { return shared_ != nullptr; }
  std::uint64_t id() const { return id_; }

 private:
  friend class UpdateSafety;
  friend struct detail::LeaseAccess;
  friend Status run_under_update_lease(UpdateLease& lease);
  friend Status retag_update_lease(UpdateLease& lease, TaskKind kind);
  friend Status complete_update_lease(UpdateLease lease, bool failed);
  friend Status release_update_lease(UpdateLease lease);

  UpdateLease(std::uint64_t id, std::shared_ptr<detail::Shared> shared) : id_(id), shared_(std::move(shared)) {}
  void abandon() noexcept;

  std::uint64_t id_ = 0;
  std::shared_ptr<detail::Shared> shared_;  // null once consumed
};

// new_update_safety: the coordinator in its empty state with the monotonic
// clock. Setup registers it once as the managed state `UpdateSafety`.
inline UpdateSafety new_update_safety() { return UpdateSafety::create(); }

// Marks the lease started; a strict preparation save re-checks its
// preparation's deadline and its owner first.
Status run_under_update_lease(UpdateLease& lease);
// Changes the task kind of a started plain lease (a recording being finalised).
Status retag_update_lease(UpdateLease& lease, TaskKind kind);
// Ends a started lease; `failed` when the covered work ended without a
// confirmed write. On any error the handle is dropped (abandoned).
Status complete_update_lease(UpdateLease lease, bool failed);
// Ends a lease whose work never started. On any error the handle is dropped.
Status release_update_lease(UpdateLease lease);

}  // namespace vexlo::update_safety
