#pragma once
// The registry behind the one lock. Internal to the library.

#include <cstdint>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <tuple>

#include "vexlo/update_safety/update_safety.h"

namespace vexlo::update_safety::detail {

struct WindowRecord {
  std::string label;
  std::uint8_t window_class = 0;
  std::set<std::uint8_t> roles;
};

struct OwnerRecord {
  CallerIdentity caller;
  std::optional<std::uint8_t> role;
  std::vector<OwnedResource> resources;  // in key order, no repeats
  std::uint64_t revision = 0;
  std::string participant;  // the owner id in decimal
};

struct LeaseWitness {
  enum class Kind : std::uint8_t { Plain, Resource, PreparationSave };
  Kind kind = Kind::Plain;
  std::uint64_t task = 0;      // Plain, Resource
  std::string resource_key;    // Resource, PreparationSave
  SaveWitness save;            // PreparationSave
};

struct LeaseRecord {
  LeaseWitness witness;
  std::string label;  // diagnostics only
  bool started = false;
  bool abandoned = false;
};

// (resource key, operation id, owner id, revision)
using NativeSaveRecord = std::tuple<std::string, std::uint64_t, std::uint64_t, std::uint64_t>;

struct CloseRecord {
  std::uint64_t operation = 0;
  std::set<std::uint64_t> must_close;
  std::set<std::uint64_t> closed;
};

struct RegistryState {
  UpdateCoordinator coordinator;
  std::optional<CloseRecord> close;
  std::uint64_t identity_counter = 0;
  std::uint64_t inventory_revision = 0;
  std::uint64_t coverage_revision = 0;
  std::map<std::uint8_t, CoverageBoundary> coverage;
  std::map<std::uint64_t, WindowRecord> windows;
  std::map<std::uint64_t, OwnerRecord> owners;
  std::map<std::uint64_t, LeaseRecord> leases;
  std::map<std::string, std::uint64_t, std::less<>> held;  // resource key → lease id
  std::set<NativeSaveRecord> native_saves;
  std::set<std::uint64_t> acknowledged;
};

struct Shared {
  std::mutex mu;
  bool poisoned = false;  // guarded by mu
  RegistryState st;       // guarded by mu
  Clock clock;            // immutable after construction
  TokenRef token;         // immutable after construction
};

// Holds the registry lock; an exception leaving the critical section marks
// the registry poisoned before the lock is released.
class Locked {
 public:
  explicit Locked(Shared& shared) : shared_(shared), lock_(shared.mu), exceptions_(std::uncaught_exceptions()) {}
  ~Locked() {
    if (std::uncaught_exceptions() > exceptions_) shared_.poisoned = true;
  }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;

  bool poisoned() const { return shared_.poisoned; }
  RegistryState& st() { return shared_.st; }
  Shared& shared() { return shared_; }
  void unlock() { lock_.unlock(); }

 private:
  Shared& shared_;
  std::unique_lock<std::mutex> lock_;
  int exceptions_;
};

// ---- Helpers shared by the operation files (all under the lock) ----------

Result<std::uint64_t> read_clock(const Shared& shared);
bool close_or_installing(const RegistryState& st);
void reset_preparation_records(RegistryState& st);
Result<std::uint64_t> next_identity(RegistryState& st);
Status bump_inventory_revision(RegistryState& st);
bool integration_complete(const RegistryState& st, const TokenRef& token);
bool window_known(const RegistryState& st, const TokenRef& token, const WindowIdentity& window);
bool same_caller(const CallerIdentity& a, const CallerIdentity& b);
// Identity checks of owner operations: foreign owner token → StaleOwner,
// window caller foreign or unknown → StaleWindow, unknown owner → StaleOwner,
// caller differs → WrongCaller.
Result<OwnerRecord*> checked_owner(RegistryState& st, const TokenRef& token, const CallerIdentity& caller,
                                   const OwnerIdentity& owner);
bool owner_has_resource(const OwnerRecord& owner, const std::string& key);
Result<UpdateLease> register_update_lease(Shared& shared, const std::shared_ptr<Shared>& self,
                                          LeaseWitness witness, std::string_view label);
Status settle_removed_update_lease(RegistryState& st, LeaseWitness witness, bool confirmed,
                                   std::uint64_t now);

}  // namespace vexlo::update_safety::detail

namespace vexlo::update_safety::detail {

struct LeaseAccess {
  static UpdateLease make(std::uint64_t id, std::shared_ptr<Shared> shared) {
    return UpdateLease(id, std::move(shared));
  }
  static const std::shared_ptr<Shared>& shared(const UpdateLease& lease) { return lease.shared_; }
  static std::shared_ptr<Shared> take(UpdateLease& lease) { return std::move(lease.shared_); }
  static const std::shared_ptr<Shared>& shared(const UpdateSafety& safety) { return safety.shared_; }
};

}  // namespace vexlo::update_safety::detail
