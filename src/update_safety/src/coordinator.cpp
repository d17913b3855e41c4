#include "vexlo/update_safety/coordinator.h"

#include <limits>

namespace vexlo::update_safety {
namespace {

using PK = PreparationError::Kind;
constexpr std::uint64_t kMaxU64 = std::numeric_limits<std::uint64_t>::max();

}  // namespace

std::string_view phase_name(UpdatePhase::Name name) {
  switch (name) {
    case UpdatePhase::Name::Idle: return "idle";
    case UpdatePhase::Name::Preparing: return "preparing";
    case UpdatePhase::Name::Saved: return "saved";
    case UpdatePhase::Name::Installing: return "installing";
    case UpdatePhase::Name::Aborted: return "aborted";
  }
  return "idle";
}

bool update_phase_eq(const UpdatePhase& a, const UpdatePhase& b) {
  if (a.name != b.name) return false;
  switch (a.name) {
    case UpdatePhase::Name::Idle: return true;
    case UpdatePhase::Name::Aborted: return a.operation == b.operation && a.reason == b.reason;
    default: return a.operation == b.operation;
  }
}

std::optional<std::uint64_t> UpdateCoordinator::active_operation() const {
  if (!active_) return std::nullopt;
  return active_->operation;
}

std::optional<std::uint64_t> UpdateCoordinator::active_deadline() const {
  if (!active_) return std::nullopt;
  return active_->deadline;
}

std::optional<TaskKind> UpdateCoordinator::task_kind(std::uint64_t task) const {
  auto it = tasks_.find(task);
  if (it == tasks_.end()) return std::nullopt;
  return it->second;
}

Result<PreparationStart> UpdateCoordinator::begin_preparation(std::uint64_t now, std::uint64_t duration_ms) {
  if (phase_.name != UpdatePhase::Name::Idle && phase_.name != UpdatePhase::Name::Aborted)
    return core_error(PreparationError::of(PK::Gated));
  if (!tasks_.empty()) {
    std::vector<TaskKind> kinds;
    kinds.reserve(tasks_.size());
    for (const auto& [id, kind] : tasks_) kinds.push_back(kind);
    return core_error(PreparationError::busy_with(std::move(kinds)));
  }
  if (participants_.empty()) return core_error(PreparationError::of(PK::MissingParticipant));
  if (duration_ms == 0 || now > kMaxU64 - duration_ms) return core_error(PreparationError::of(PK::InvalidDeadline));
  if (operation_counter_ == kMaxU64) return core_error(PreparationError::of(PK::IdExhausted));

  Active active;
  active.operation = ++operation_counter_;
  active.deadline = now + duration_ms;
  active.pending = participants_;
  active.expected = participants_.size();

  PreparationStart start;
  start.operation = active.operation;
  start.deadline = active.deadline;
  start.participants.assign(participants_.begin(), participants_.end());

  active_ = std::move(active);
  phase_ = UpdatePhase::with(UpdatePhase::Name::Preparing, start.operation);
  return start;
}

void UpdateCoordinator::abort(AbortReason reason) {
  if (!preparing_or_saved()) return;
  const std::uint64_t operation = phase_.operation;
  active_.reset();
  phase_ = UpdatePhase::aborted(operation, std::move(reason));
}

Status UpdateCoordinator::check_operation(std::uint64_t operation) const {
  if (!active_ || active_->operation != operation) return core_error(PreparationError::of(PK::StaleOperation));
  if (phase_.name == UpdatePhase::Name::Installing) return core_error(PreparationError::of(PK::HandoffAlreadyStarted));
  return {};
}

Status UpdateCoordinator::apply_deadline(std::uint64_t now) {
  if (now < active_->deadline) return {};
  abort(AbortReason::simple(AbortReason::Kind::TimedOut));
  return core_error(PreparationError::aborted(AbortReason::simple(AbortReason::Kind::TimedOut)));
}

Status UpdateCoordinator::check_deadline(std::uint64_t operation, std::uint64_t now) {
  if (auto s = check_operation(operation); !s) return s;
  return apply_deadline(now);
}

Status UpdateCoordinator::cancel(std::uint64_t operation) {
  if (auto s = check_operation(operation); !s) return s;
  abort(AbortReason::simple(AbortReason::Kind::Cancelled));
  return {};
}

Status UpdateCoordinator::acknowledge(std::uint64_t operation, std::string_view participant,
                                      std::uint64_t revision, Acknowledgement ack, std::uint64_t now) {
  if (auto s = check_operation(operation); !s) return s;
  if (auto s = apply_deadline(now); !s) return s;

  auto pending = active_->pending.find(participant);
  std::optional<AbortReason> reason;
  if (pending == active_->pending.end()) {
    reason = AbortReason::simple(AbortReason::Kind::UnknownParticipant);
  } else {
    auto registered = participants_.find(participant);
    const bool same_revision =
        pending->second == revision && registered != participants_.end() && registered->second == revision;
    if (!same_revision) {
      reason = AbortReason::named(AbortReason::Kind::RevisionChanged, std::string(participant));
    } else if (ack.code == 7) {
      auto node = active_->pending.extract(pending);
      active_->acknowledged.insert(std::move(node));
      if (active_->acknowledged.size() == active_->expected)
        phase_ = UpdatePhase::with(UpdatePhase::Name::Saved, operation);
      return {};
    } else if (ack.code == 8) {
      reason = AbortReason::named(AbortReason::Kind::SaveFailed, std::string(participant));
    } else if (auto kind = task_kind_from_byte(ack.code)) {
      reason = AbortReason::busy(std::string(participant), *kind);
    } else {
      // Not a code any participant can send; the preparation cannot trust it.
      reason = AbortReason::simple(AbortReason::Kind::UnknownParticipant);
    }
  }
  abort(*reason);
  return core_error(PreparationError::aborted(std::move(*reason)));
}

Status UpdateCoordinator::begin_installation(std::uint64_t operation, std::uint64_t now) {
  if (auto s = check_operation(operation); !s) return s;
  if (auto s = apply_deadline(now); !s) return s;
  if (!phase_.is(UpdatePhase::Name::Saved, operation)) return core_error(PreparationError::of(PK::NotReady));
  phase_ = UpdatePhase::with(UpdatePhase::Name::Installing, operation);
  return {};
}

Status UpdateCoordinator::add_participant(std::string_view name, std::uint64_t revision) {
  if (name.empty() || name.size() > kMaxParticipantName) return core_error(PreparationError::of(PK::InvalidParticipant));
  if (participants_.find(name) != participants_.end()) return core_error(PreparationError::of(PK::DuplicateParticipant));
  if (phase_.name == UpdatePhase::Name::Installing) return core_error(PreparationError::of(PK::HandoffAlreadyStarted));
  abort(AbortReason::simple(AbortReason::Kind::MembershipChanged));
  participants_.emplace(std::string(name), revision);
  return {};
}

Status UpdateCoordinator::set_participant_revision(std::string_view name, std::uint64_t revision) {
  if (phase_.name == UpdatePhase::Name::Installing) return core_error(PreparationError::of(PK::HandoffAlreadyStarted));
  auto it = participants_.find(name);
  if (it == participants_.end()) return core_error(PreparationError::of(PK::MissingParticipant));
  if (revision == it->second) return {};
  abort(AbortReason::named(AbortReason::Kind::RevisionChanged, std::string(name)));
  if (revision < it->second) return core_error(PreparationError::of(PK::RevisionWentBackwards));
  it->second = revision;
  return {};
}

Status UpdateCoordinator::remove_participant(std::string_view name) {
  if (phase_.name == UpdatePhase::Name::Installing) return core_error(PreparationError::of(PK::HandoffAlreadyStarted));
  auto it = participants_.find(name);
  if (it == participants_.end()) return core_error(PreparationError::of(PK::MissingParticipant));
  abort(AbortReason::simple(AbortReason::Kind::MembershipChanged));
  participants_.erase(it);
  return {};
}

Result<std::uint64_t> UpdateCoordinator::begin_task(TaskKind kind) {
  if (phase_.name == UpdatePhase::Name::Preparing || phase_.name == UpdatePhase::Name::Saved ||
      phase_.name == UpdatePhase::Name::Installing)
    return core_error(PreparationError::of(PK::Gated));
  if (task_counter_ == kMaxU64) return core_error(PreparationError::of(PK::IdExhausted));
  const std::uint64_t id = ++task_counter_;
  tasks_.emplace_hint(tasks_.end(), id, kind);
  return id;
}

Status UpdateCoordinator::set_task_kind(std::uint64_t task, TaskKind kind) {
  auto it = tasks_.find(task);
  if (it == tasks_.end()) return core_error(PreparationError::of(PK::MissingTask));
  it->second = kind;
  return {};
}

Status UpdateCoordinator::end_task(std::uint64_t task) {
  auto it = tasks_.find(task);
  if (it == tasks_.end()) return core_error(PreparationError::of(PK::MissingTask));
  tasks_.erase(it);
  return {};
}

}  // namespace vexlo::update_safety
