#pragma once
// Errors of update safety. Its refusals are Errors of the UPDATE_SAFETY_
// family whose detail is the UpdateSafetyError they stand for (the
// coordinator's refusals too, as its Core kind). Nothing here turns an error
// into user text: every caller puts its own code or message in front of the
// debug text ("NLE_UPDATE_" + text, "Preferences update safety: " + text, ...),
// which is the error's message. The debug text is the variant name, with a
// payload in parentheses, texts in double quotes and lists in square
// brackets: Core(Aborted(TimedOut)), Core(Busy([Recording, Sidecar])),
// Core(Aborted(SaveFailed("17"))).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vexlo/core/error_text.h"
#include "vexlo/core/result.h"

namespace vexlo::update_safety {

// Kinds of running native work, in their wire order (0 to 6).
enum class TaskKind : std::uint8_t { Capture, Ocr, Recording, Finalizing, Export, Webcam, Sidecar };
inline constexpr std::uint8_t kTaskKindCount = 7;
std::string_view task_kind_name(TaskKind kind);
std::optional<TaskKind> task_kind_from_byte(std::uint8_t value);

// The fourteen places where native work touches user data; each must be
// declared hooked before an update may be installed.
inline constexpr std::uint8_t kCoverageBoundaryCount = 14;
// Name of boundary 0..13 ("WindowCreateDestroyInventory" ...); empty for others.
std::string_view coverage_boundary_name(std::uint8_t index);

struct AbortReason {
  enum class Kind : std::uint8_t {
    Cancelled,
    TimedOut,
    SaveFailed,
    ParticipantBusy,
    RevisionChanged,
    MembershipChanged,
    UnknownParticipant,
    HandoffFailed,
  };
  Kind kind = Kind::Cancelled;
  std::string participant;  // SaveFailed, ParticipantBusy, RevisionChanged
  TaskKind task = TaskKind::Capture;  // ParticipantBusy

  static AbortReason simple(Kind kind) { return AbortReason{kind, {}, TaskKind::Capture}; }
  static AbortReason named(Kind kind, std::string participant) {
    return AbortReason{kind, std::move(participant), TaskKind::Capture};
  }
  static AbortReason busy(std::string participant, TaskKind task) {
    return AbortReason{Kind::ParticipantBusy, std::move(participant), task};
  }
  // Same reason name; same participant for the named reasons; same kind for
  // ParticipantBusy.
  bool operator==(const AbortReason& other) const;
  std::string debug_text() const;
};

// The preparation state machine's refusals (the payload of Core).
struct PreparationError {
  enum class Kind : std::uint8_t {
    Gated,
    Busy,
    InvalidParticipant,
    DuplicateParticipant,
    MissingParticipant,
    RevisionWentBackwards,
    MissingTask,
    InvalidDeadline,
    IdExhausted,
    StaleOperation,
    NotReady,
    HandoffAlreadyStarted,
    Aborted,
  };
  Kind kind = Kind::Gated;
  std::vector<TaskKind> busy;  // Busy
  AbortReason reason;          // Aborted

  static PreparationError of(Kind kind) { return PreparationError{kind, {}, {}}; }
  static PreparationError aborted(AbortReason reason) {
    return PreparationError{Kind::Aborted, {}, std::move(reason)};
  }
  static PreparationError busy_with(std::vector<TaskKind> kinds) {
    return PreparationError{Kind::Busy, std::move(kinds), {}};
  }
  bool operator==(const PreparationError& other) const;
  std::string debug_text() const;
};

class UpdateSafetyError {
 public:
  enum class Kind : std::uint8_t {
    Core,
    Poisoned,
    InvalidIdentity,
    StaleWindow,
    StaleOwner,
    WrongCaller,
    Duplicate,
    ResourceBusy,
    MissingOwners,
    StaleInventory,
    MissingNativeSave,
    MissingLease,
    LeaseAlreadyStarted,
    CleanupNotConfirmed,
    MissingCoverage,
    StaleCoverage,
    IntegrationIncomplete,
    ClockOverflow,
  };

  UpdateSafetyError(Kind kind) : kind_(kind) {}  // NOLINT: variants without payload
  UpdateSafetyError(PreparationError core) : kind_(Kind::Core), core_(std::move(core)) {}  // NOLINT
  static UpdateSafetyError missing_coverage(std::vector<std::uint8_t> boundaries) {
    UpdateSafetyError e(Kind::MissingCoverage);
    e.missing_ = std::move(boundaries);
    return e;
  }

  Kind kind() const { return kind_; }
  bool is(Kind kind) const { return kind_ == kind; }
  bool is_core(PreparationError::Kind kind) const { return kind_ == Kind::Core && core_.kind == kind; }
  // The coordinator's refusal; meaningful only for Core.
  const PreparationError& core() const { return core_; }
  const std::vector<std::uint8_t>& missing_boundaries() const { return missing_; }

  bool operator==(const UpdateSafetyError& other) const;
  std::string debug_text() const;

 private:
  Kind kind_;
  PreparationError core_;
  std::vector<std::uint8_t> missing_;
};

std::string_view error_kind_name(UpdateSafetyError::Kind kind);

// Text as a debug rendering quotes it: "\"", "\\", "\n", "\r", "\t", "\0" and
// other control characters as \u{..}.
std::string debug_quote(std::string_view text);

// A refusal as an Error: the code "UPDATE_SAFETY_" and the kind's name
// ("UPDATE_SAFETY_ResourceBusy", "UPDATE_SAFETY_Core"), the debug text as the
// message, the refusal itself as the detail.
Error safety_error(UpdateSafetyError error);
inline Error safety_error(UpdateSafetyError::Kind kind) { return safety_error(UpdateSafetyError(kind)); }
// The coordinator's refusal, as update safety's Core kind.
inline Error core_error(PreparationError error) { return safety_error(UpdateSafetyError(std::move(error))); }
// The refusal an error of the family stands for; none for another error.
inline const UpdateSafetyError* safety_error_of(const Error& error) { return detail_of<UpdateSafetyError>(error); }
inline bool is_safety_error(const Error& error, UpdateSafetyError::Kind kind) {
  const UpdateSafetyError* refusal = safety_error_of(error);
  return refusal != nullptr && refusal->is(kind);
}
inline bool is_core_error(const Error& error, PreparationError::Kind kind) {
  const UpdateSafetyError* refusal = safety_error_of(error);
  return refusal != nullptr && refusal->is_core(kind);
}

// The two shapes in which callers turn an error into text; the debug text is
// a refusal's message (text_of_error for an error of another family).
// Code shape: prefix + debug text ("NLE_UPDATE_" + "ResourceBusy").
inline std::string error_code_text(std::string_view prefix, const Error& error) {
  std::string out(prefix);
  out += text_of_error(error);
  return out;
}
// Message shape: "Preferences update safety" + ": " + debug text.
inline std::string error_message_text(std::string_view subject, const Error& error) {
  std::string out(subject);
  out += ": ";
  out += text_of_error(error);
  return out;
}

// The code shape as an error of its own: the text is the code.
inline Error error_code(std::string_view prefix, const Error& error) {
  return code_only(error_code_text(prefix, error));
}
// The message shape under the caller's code.
inline Error error_message(std::string code, std::string_view subject, const Error& error) {
  return make_error(std::move(code), error_message_text(subject, error));
}

}  // namespace vexlo::update_safety
