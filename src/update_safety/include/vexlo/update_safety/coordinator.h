#pragma once
// The preparation state machine: participants (named owners with revisions),
// running tasks (one per held lease) and the phase of the update preparation.
// It takes no lock and reads no clock: the registry drives it under its own
// lock and passes the clock value in.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vexlo/update_safety/errors.h"

namespace vexlo::update_safety {

struct UpdatePhase {
  enum class Name : std::uint8_t { Idle, Preparing, Saved, Installing, Aborted };
  Name name = Name::Idle;
  std::uint64_t operation = 0;  // every phase but idle
  AbortReason reason;           // aborted

  static UpdatePhase idle() { return {}; }
  static UpdatePhase with(Name name, std::uint64_t operation) { return UpdatePhase{name, operation, {}}; }
  static UpdatePhase aborted(std::uint64_t operation, AbortReason reason) {
    return UpdatePhase{Name::Aborted, operation, std::move(reason)};
  }
  bool is(Name n, std::uint64_t op) const { return name == n && operation == op; }
};

// "idle", "preparing", "saved", "installing", "aborted".
std::string_view phase_name(UpdatePhase::Name name);
// Same name; same operation for all but idle; same reason for aborted.
bool update_phase_eq(const UpdatePhase& a, const UpdatePhase& b);

// A participant's answer: Busy with a task kind (0 to 6), Ready (7), Failed (8).
struct Acknowledgement {
  std::uint8_t code = 7;
  static Acknowledgement ready() { return {7}; }
  static Acknowledgement failed() { return {8}; }
  static Acknowledgement busy(TaskKind kind) { return {static_cast<std::uint8_t>(kind)}; }
};

struct PreparationStart {
  std::vector<std::pair<std::string, std::uint64_t>> participants;  // name order
  std::uint64_t operation = 0;
  std::uint64_t deadline = 0;
};

class UpdateCoordinator {
 public:
  static constexpr std::size_t kMaxParticipantName = 128;

  // Begin: only from idle or aborted; refused while any task runs (Busy with
  // every running kind in task-id order) or with no participant.
  Result<PreparationStart> begin_preparation(std::uint64_t now, std::uint64_t duration_ms);

  Status check_deadline(std::uint64_t operation, std::uint64_t now);
  Status cancel(std::uint64_t operation);
  Status acknowledge(std::uint64_t operation, std::string_view participant, std::uint64_t revision,
                     Acknowledgement ack, std::uint64_t now);
  Status begin_installation(std::uint64_t operation, std::uint64_t now);

  Status add_participant(std::string_view name, std::uint64_t revision);
  Status set_participant_revision(std::string_view name, std::uint64_t revision);
  Status remove_participant(std::string_view name);

  Result<std::uint64_t> begin_task(TaskKind kind);
  Status set_task_kind(std::uint64_t task, TaskKind kind);
  Status end_task(std::uint64_t task);

  // Runs the abort step with the reason: a preparing or saved preparation is
  // ended and the phase becomes aborted; any other phase stays as it is.
  void abort(AbortReason reason);

  const UpdatePhase& phase() const { return phase_; }
  bool has_tasks() const { return !tasks_.empty(); }
  std::size_t task_count() const { return tasks_.size(); }
  std::optional<TaskKind> task_kind(std::uint64_t task) const;
  const std::map<std::string, std::uint64_t, std::less<>>& participants() const { return participants_; }
  std::optional<std::uint64_t> active_operation() const;
  std::optional<std::uint64_t> active_deadline() const;

  // Test seams for exhausted counters.
  void set_counters_for_test(std::uint64_t operation_counter, std::uint64_t task_counter) {
    operation_counter_ = operation_counter;
    task_counter_ = task_counter;
  }

 private:
  struct Active {
    std::uint64_t operation = 0;
    std::uint64_t deadline = 0;
    std::map<std::string, std::uint64_t, std::less<>> pending;
    std::map<std::string, std::uint64_t, std::less<>> acknowledged;
    std::size_t expected = 0;
  };

  bool preparing_or_saved() const {
    return phase_.name == UpdatePhase::Name::Preparing || phase_.name == UpdatePhase::Name::Saved;
  }
  Status check_operation(std::uint64_t operation) const;
  Status apply_deadline(std::uint64_t now);

  UpdatePhase phase_;
  std::optional<Active> active_;
  std::map<std::string, std::uint64_t, std::less<>> participants_;
  std::map<std::uint64_t, TaskKind> tasks_;
  std::uint64_t operation_counter_ = 0;
  std::uint64_t task_counter_ = 0;
};

}  // namespace vexlo::update_safety
