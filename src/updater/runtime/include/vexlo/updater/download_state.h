#pragma once
// What the download machinery is doing, or last did, in this process. Held
// in memory only: after a restart the phase is Idle again and the enrollment
// store is what remains.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace vexlo::updater {

enum class OutcomeKind : std::uint8_t { Ready, Available, NoUpdate, Cancelled, Failed, RecoveryRequired };

// A run's answer. `version` and `bytes` are set for Ready (the installer's
// size) and Available (the announced size).
struct DownloadOutcome {
  OutcomeKind kind = OutcomeKind::Failed;
  std::string version;
  std::uint64_t bytes = 0;

  bool operator==(const DownloadOutcome&) const = default;
};

enum class PhaseKind : std::uint8_t { Idle, Running, Cancelling, Finished, WorkerLost };

struct DownloadPhase {
  PhaseKind kind = PhaseKind::Idle;
  DownloadOutcome outcome;  // meaningful for Finished only

  bool operator==(const DownloadPhase&) const = default;
};

struct DownloadSnapshot {
  DownloadPhase phase;
  std::uint64_t generation = 0;
};

// One mutex-guarded record shared by the runtime, the starter and the run's
// supervisor. The generation counts started runs and only rises.
class DownloadState {
 public:
  DownloadSnapshot snapshot() const;

  // The starter: Running with the next generation.
  void start_run(std::uint64_t generation);
  void set_phase(PhaseKind kind);
  // The supervisor: stores the run's end only while the generation is still
  // the run's own, so an old run never overwrites a newer one.
  void finish_run(std::uint64_t generation, std::optional<DownloadOutcome> outcome);

  // The caller holds the lock through a sequence of reads and writes.
  std::mutex& mutex() const { return mutex_; }
  DownloadPhase& phase_locked() { return phase_; }
  std::uint64_t& generation_locked() { return generation_; }

 private:
  mutable std::mutex mutex_;
  DownloadPhase phase_;
  std::uint64_t generation_ = 0;
};

// A run may start from these phases only.
bool phase_admits_run(const DownloadPhase& phase);

}  // namespace vexlo::updater
