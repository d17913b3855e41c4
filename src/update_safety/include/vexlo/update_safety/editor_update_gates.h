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

#include "vexlo/core/result.h"

namespace vexlo::update_safety {

template <class T>
using CodeResult = Result<T, std::string>;

// ---- Job table ---------------------------------------------------------------

// What the freeze reads of one job (under that job's own lock).
struct NleJobView {
  std::string_view id;
  std::string_view phase;
  bool busy = false;          // the job's own work is still running
  bool admission_busy = false;  // a follow-up step has been admitted
};

struct NleJobSnapshot {
  std::string id;
  std::string phase;
};

// Walks the job table in key order with the table locked, locking each job in
// turn; stops as soon as the visitor returns false.
using NleJobWalk = std::function<void(const std::function<bool(const NleJobView&)>& visit)>;
// The jobs generation check run after the freeze is taken.
using NleJobsGenerationCheck = std::function<Result<void, std::string>(std::uint64_t generation)>;

class JobUpdateGate;

// Holds the job table frozen at its generation; ending it (destruction) lifts
// the freeze.
class NleJobsFreeze {
 public:
  NleJobsFreeze(NleJobsFreeze&& o) noexcept
      : gate_(std::exchange(o.gate_, nullptr)), generation_(o.generation_), jobs_(std::move(o.jobs_)) {}
  NleJobsFreeze& operator=(NleJobsFreeze&&) = delete;
  ~NleJobsFreeze();

  std::uint64_t generation() const { return generation_; }
  const std::vector<NleJobSnapshot>& jobs() const { return jobs_; }

 private:
  friend class JobUpdateGate;
  NleJobsFreeze(JobUpdateGate* gate, std::uint64_t generation, std::vector<NleJobSnapshot> jobs)
      : gate_(gate), generation_(generation), jobs_(std::move(jobs)) {}
  JobUpdateGate* gate_;
  std::uint64_t generation_;
  std::vector<NleJobSnapshot> jobs_;
};

class JobUpdateGate {
 public:
  // "NLE_UPDATE_JOBS_ALREADY_FROZEN", "NLE_UPDATE_JOBS_PREFLIGHT_BUSY",
  // "NLE_UPDATE_JOBS_BUSY", "NLE_UPDATE_JOBS_GENERATION_EXHAUSTED", or the
  // generation check's own code.
  CodeResult<NleJobsFreeze> freeze_nle_jobs_for_update(const NleJobWalk& walk, const NleJobsGenerationCheck& check);

  std::optional<std::uint64_t> frozen() const;
  void set_preflight_busy(std::uint64_t count);
  void set_generation_counter_for_test(std::uint64_t value);

 private:
  friend class NleJobsFreeze;
  void end_freeze(std::uint64_t generation);

  mutable std::mutex mu_;
  std::optional<std::uint64_t> frozen_;
  std::uint64_t generation_counter_ = 0;
  std::uint64_t preflight_busy_ = 0;
};

// ---- Standalone editor operations --------------------------------------------

class StandaloneGate;

class StandaloneGuard {
 public:
  StandaloneGuard(StandaloneGuard&& o) noexcept : gate_(std::exchange(o.gate_, nullptr)) {}
  StandaloneGuard& operator=(StandaloneGuard&&) = delete;
  ~StandaloneGuard();

 private:
  friend class StandaloneGate;
  explicit StandaloneGuard(StandaloneGate* gate) : gate_(gate) {}
  StandaloneGate* gate_;
};

class StandaloneGate {
 public:
  // "NLE_UPDATE_STANDALONE_FROZEN", "NLE_UPDATE_STANDALONE_OPERATIONS_EXHAUSTED".
  CodeResult<StandaloneGuard> begin_nle_standalone_operation();
  void set_frozen(bool frozen);
  std::uint64_t count() const;
  bool panicked() const;
  void set_count_for_test(std::uint64_t count);

 private:
  friend class StandaloneGuard;
  mutable std::mutex mu_;
  bool frozen_ = false;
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
  CodeResult<OwnerMutationGuard> begin_nle_window_owner_mutation();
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
