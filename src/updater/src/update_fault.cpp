#include "vexlo/updater/update_fault.h"

namespace vexlo::updater {

std::string_view fault_name(UpdateFault fault) {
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

}  // namespace vexlo::updater
