/*
 * Names the module's enum values and turns its errors into text. The tables are indexed by enum
 * value and feed the debug_text methods, which nest: an update safety error prints its core error,
 * which may print an abort reason. safety_error wraps the result in the general Error with a code
 * built from the same names. Equality and text look just at the fields that the kind uses.
 */
#include "vexlo/update_safety/errors.h"

#include <array>
#include <cstdio>

namespace vexlo::update_safety {
namespace {

// The order must follow TaskKind. A missing entry would still compile and leave an empty name at
// the end.
constexpr std::array<std::string_view, kTaskKindCount> kTaskKindNames = {
    "Capture", "Ocr", "Recording", "Finalizing", "Export", "Webcam", "Sidecar"};

// The position is the boundary index used in coverage records: 0 is WindowCreateDestroyInventory,
// 13 is ControlledExitAndInstallationLock.
constexpr std::array<std::string_view, kCoverageBoundaryCount> kBoundaryNames = {
    "WindowCreateDestroyInventory",
    "SettingsRevisionAndSave",
    "EditorRevisionAndSave",
    "NleRevisionAndSave",
    "ReelsRevisionAndSave",
    "PresentationRevisionAndSave",
    "SharedLibraryOwnerAndWriters",
    "CaptureAndOcrAdmissions",
    "RecordingAndFinalizationAdmissions",
    "ExportAndWebcamAdmissions",
    "ModelFontAndMediaSidecars",
    "AllNativeFileWriters",
    "DurableFileReplacement",
    "ControlledExitAndInstallationLock",
};

// The size is written by hand: a new kind needs a name here at its enum position, or the unchecked
// lookup in debug_text reads past the end.
constexpr std::array<std::string_view, 8> kAbortNames = {
    "Cancelled",         "TimedOut",           "SaveFailed", "ParticipantBusy", "RevisionChanged",
    "MembershipChanged", "UnknownParticipant", "HandoffFailed"};

constexpr std::array<std::string_view, 13> kPreparationNames = {
    "Gated",          "Busy",        "InvalidParticipant", "DuplicateParticipant",
    "MissingParticipant", "RevisionWentBackwards", "MissingTask", "InvalidDeadline",
    "IdExhausted",    "StaleOperation", "NotReady", "HandoffAlreadyStarted", "Aborted"};

// These names become part of the error codes built by safety_error, so renaming one changes the
// code that callers see.
constexpr std::array<std::string_view, 18> kErrorNames = {
    "Core",           "Poisoned",          "InvalidIdentity",      "StaleWindow",
    "StaleOwner",     "WrongCaller",       "Duplicate",            "ResourceBusy",
    "MissingOwners",  "StaleInventory",    "MissingNativeSave",    "MissingLease",
    "LeaseAlreadyStarted", "CleanupNotConfirmed", "MissingCoverage", "StaleCoverage",
    "IntegrationIncomplete", "ClockOverflow"};

}  // namespace

// Has no range check; a raw byte must go through task_kind_from_byte first.
std::string_view task_kind_name(TaskKind kind) {
  return kTaskKindNames[static_cast<std::size_t>(kind)];
}

std::optional<TaskKind> task_kind_from_byte(std::uint8_t value) {
  if (value >= kTaskKindCount) return std::nullopt;
  return static_cast<TaskKind>(value);
}

// An empty result marks an index out of range, which debug_text uses to print the number instead.
std::string_view coverage_boundary_name(std::uint8_t index) {
  if (index >= kCoverageBoundaryCount) return {};
  return kBoundaryNames[index];
}

std::string_view error_kind_name(UpdateSafetyError::Kind kind) {
  return kErrorNames[static_cast<std::size_t>(kind)];
}

std::string debug_quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  for (char c : text) {
    // Where char is signed, a UTF-8 byte such as 0xc3 would be negative and pass the test for
    // control characters below.
    const auto u = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (u < 0x20 || u == 0x7f) {
          char buf[16];
          std::snprintf(buf, sizeof buf, "\\u{%x}", u);
          out += buf;
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

// Participant and task count just for the kinds that carry them; leftover values in other kinds do
// not make two reasons differ.
bool AbortReason::operator==(const AbortReason& other) const {
  if (kind != other.kind) return false;
  switch (kind) {
    case Kind::SaveFailed:
    case Kind::RevisionChanged:
      return participant == other.participant;
    case Kind::ParticipantBusy:
      return participant == other.participant && task == other.task;
    default:
      return true;
  }
}

// A busy participant prints as ParticipantBusy("editor", Export), a timeout simply as TimedOut.
std::string AbortReason::debug_text() const {
  std::string out(kAbortNames[static_cast<std::size_t>(kind)]);
  switch (kind) {
    case Kind::SaveFailed:
    case Kind::RevisionChanged:
      out += '(';
      out += debug_quote(participant);
      out += ')';
      break;
    case Kind::ParticipantBusy:
      out += '(';
      out += debug_quote(participant);
      out += ", ";
      out += task_kind_name(task);
      out += ')';
      break;
    default:
      break;
  }
  return out;
}

// The order of the busy list matters: the same tasks in another order compare unequal.
bool PreparationError::operator==(const PreparationError& other) const {
  if (kind != other.kind) return false;
  if (kind == Kind::Busy) return busy == other.busy;
  if (kind == Kind::Aborted) return reason == other.reason;
  return true;
}

// Gives Busy([Capture, Ocr]) or Aborted(TimedOut); the other kinds print their bare name.
std::string PreparationError::debug_text() const {
  std::string out(kPreparationNames[static_cast<std::size_t>(kind)]);
  if (kind == Kind::Busy) {
    out += "([";
    for (std::size_t i = 0; i < busy.size(); ++i) {
      if (i) out += ", ";
      out += task_kind_name(busy[i]);
    }
    out += "])";
  } else if (kind == Kind::Aborted) {
    out += '(';
    out += reason.debug_text();
    out += ')';
  }
  return out;
}

bool UpdateSafetyError::operator==(const UpdateSafetyError& other) const {
  if (kind_ != other.kind_) return false;
  if (kind_ == Kind::Core) return core_ == other.core_;
  if (kind_ == Kind::MissingCoverage) return missing_ == other.missing_;
  return true;
}

// With 1 and 20 missing, the text is MissingCoverage([SettingsRevisionAndSave, 20]), since 20 has
// no name.
std::string UpdateSafetyError::debug_text() const {
  std::string out(error_kind_name(kind_));
  if (kind_ == Kind::Core) {
    out += '(';
    out += core_.debug_text();
    out += ')';
  } else if (kind_ == Kind::MissingCoverage) {
    out += "([";
    for (std::size_t i = 0; i < missing_.size(); ++i) {
      if (i) out += ", ";
      const std::string_view name = coverage_boundary_name(missing_[i]);
      if (name.empty()) out += std::to_string(missing_[i]);
      else out += name;
    }
    out += "])";
  }
  return out;
}

// Code and text are taken before the error is moved into the result. A missing lease gives the
// code UPDATE_SAFETY_MissingLease.
Error safety_error(UpdateSafetyError error) {
  std::string code = "UPDATE_SAFETY_";
  code += error_kind_name(error.kind());
  std::string text = error.debug_text();
  return make_error(std::move(code), std::move(text), std::move(error));
}

}  // namespace vexlo::update_safety
