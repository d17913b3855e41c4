/*
 * Keeps a download's phase and generation together under one mutex, so a snapshot is a matching
 * pair, a finishing run stores its result only while its generation is current, and the phase
 * alone decides whether another run may start.
 */
#include "vexlo/updater/download_state.h"

namespace vexlo::updater {

DownloadSnapshot DownloadState::snapshot() const {
  std::lock_guard lock(mutex_);
  return DownloadSnapshot{phase_, generation_};
}

void DownloadState::start_run(std::uint64_t generation) {
  std::lock_guard lock(mutex_);
  phase_ = DownloadPhase{PhaseKind::Running, {}};
  generation_ = generation;
}

void DownloadState::set_phase(PhaseKind kind) {
  std::lock_guard lock(mutex_);
  phase_ = DownloadPhase{kind, {}};
}

void DownloadState::finish_run(std::uint64_t generation, std::optional<DownloadOutcome> outcome) {
  std::lock_guard lock(mutex_);
  // A run of generation 4 that ends after generation 5 has started leaves the phase alone.
  if (generation_ != generation) return;
  phase_ = outcome ? DownloadPhase{PhaseKind::Finished, std::move(*outcome)} : DownloadPhase{PhaseKind::WorkerLost, {}};
}

bool phase_admits_run(const DownloadPhase& phase) {
  switch (phase.kind) {
    case PhaseKind::Idle: return true;
    case PhaseKind::Finished:
      // Finished with Ready or RecoveryRequired is refused, as are Running, Cancelling and
      // WorkerLost.
      return phase.outcome.kind == OutcomeKind::Available || phase.outcome.kind == OutcomeKind::NoUpdate ||
             phase.outcome.kind == OutcomeKind::Cancelled || phase.outcome.kind == OutcomeKind::Failed;
    default: return false;
  }
}

}  // namespace vexlo::updater
