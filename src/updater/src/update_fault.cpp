/*
 * Gives updater faults their stable codes and readable texts and converts between faults and
 * errors. update_fault stores the fault as the error's detail, and fault_of reads it back, so
 * callers can branch on the fault instead of comparing strings. folder_fault handles two folder
 * conditions itself and passes the rest on.
 */
#include "vexlo/updater/update_fault.h"

namespace vexlo::updater {

std::string_view fault_name(UpdateFault fault) {
  // No default label is used, so a compiler with switch warnings on can point out an enumerator
  // added without a text. The return after the switch serves values outside the listed cases.
  switch (fault) {
    case UpdateFault::Refused: return "configuration or request refused";
    case UpdateFault::Io: return "input or output failed";
    case UpdateFault::Mismatch: return "mismatch";
    case UpdateFault::EnvelopeRefused: return "release envelope refused";
    case UpdateFault::NotNewer: return "release not newer than the running build";
    case UpdateFault::Transport: return "request or response failed";
    case UpdateFault::Timeout: return "no response within the time limit";
    case UpdateFault::CheckpointFolder: return "checkpoint folder holds foreign entries";
    case UpdateFault::ResponseRefused: return "download response refused";
    case UpdateFault::TooLarge: return "size limit exceeded";
    case UpdateFault::ArtifactSignature: return "artifact decoding or signature failed";
    case UpdateFault::ArtifactMismatch: return "artifact size or digest differs";
    case UpdateFault::StaleGeneration: return "stale generation";
    case UpdateFault::InvalidState: return "operation does not fit the current state";
    case UpdateFault::LockPoisoned: return "updater lock poisoned";
    case UpdateFault::RecoveryRequired: return "protected folder needs recovery";
    case UpdateFault::FolderIdentity: return "protected folder identity invalid";
  }
  return "unknown";
}

namespace {

// The codes are kept apart from the texts, so a text can be reworded without changing what a
// caller may match on. A new fault needs a case in both switches, or its error reads
// UPDATER_UNKNOWN or "unknown".
const char* fault_code(UpdateFault fault) {
  switch (fault) {
    case UpdateFault::Refused: return "UPDATER_REFUSED";
    case UpdateFault::Io: return "UPDATER_IO";
    case UpdateFault::Mismatch: return "UPDATER_MISMATCH";
    case UpdateFault::EnvelopeRefused: return "UPDATER_ENVELOPE_REFUSED";
    case UpdateFault::NotNewer: return "UPDATER_NOT_NEWER";
    case UpdateFault::Transport: return "UPDATER_TRANSPORT";
    case UpdateFault::Timeout: return "UPDATER_TIMEOUT";
    case UpdateFault::CheckpointFolder: return "UPDATER_CHECKPOINT_FOLDER";
    case UpdateFault::ResponseRefused: return "UPDATER_RESPONSE_REFUSED";
    case UpdateFault::TooLarge: return "UPDATER_TOO_LARGE";
    case UpdateFault::ArtifactSignature: return "UPDATER_ARTIFACT_SIGNATURE";
    case UpdateFault::ArtifactMismatch: return "UPDATER_ARTIFACT_MISMATCH";
    case UpdateFault::StaleGeneration: return "UPDATER_STALE_GENERATION";
    case UpdateFault::InvalidState: return "UPDATER_INVALID_STATE";
    case UpdateFault::LockPoisoned: return "UPDATER_LOCK_POISONED";
    case UpdateFault::RecoveryRequired: return "UPDATER_RECOVERY_REQUIRED";
    case UpdateFault::FolderIdentity: return "UPDATER_FOLDER_IDENTITY";
  }
  return "UPDATER_UNKNOWN";
}

}  // namespace

// The fault is passed along as the third argument; without it fault_of would report Io for every
// error made here.
Error update_fault(UpdateFault fault) { return make_error(fault_code(fault), std::string(fault_name(fault)), fault); }

Error folder_fault(UpdateFault fault) {
  // These two values are tested before the shared tables, so they get their own code and text. The
  // fault itself is still attached and fault_of returns it unchanged.
  if (fault == kFolderUnusable) return make_error("UPDATER_FOLDER_UNUSABLE", "protected folder unusable", fault);
  if (fault == kFolderLocked)
    return make_error("UPDATER_FOLDER_LOCKED", "protected folder locked by another process", fault);
  return update_fault(fault);
}

UpdateFault fault_of(const Error& error) {
  const UpdateFault* fault = detail_of<UpdateFault>(error);
  // An error without an UpdateFault detail, such as one raised outside the updater, counts as an
  // input or output failure.
  return fault != nullptr ? *fault : UpdateFault::Io;
}

}  // namespace vexlo::updater
