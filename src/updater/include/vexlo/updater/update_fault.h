#pragma once
// The updater's one-byte failure code. Success is reported apart from it;
// every updater operation documents which of these values it returns. The
// operations refuse with Errors of the UPDATER_ family that carry the byte as
// their detail (update_fault()), and their callers decide on it by fault_of().

#include <cstdint>
#include <string_view>

#include "vexlo/core/result.h"

namespace vexlo::updater {

enum class UpdateFault : std::uint8_t {
  // Configuration or request refused: no release policy, an invalid running
  // release, a refused hand-off request or binding, a NUL in an installer text.
  Refused = 0,
  // A file, folder or the checkpoint store could not be used.
  Io = 1,
  // A floor, baseline, staged candidate or on-disk copy differs from what is
  // expected.
  Mismatch = 2,
  // The release envelope was refused.
  EnvelopeRefused = 3,
  // The release is not newer than the running build.
  NotNewer = 4,
  // The request or the reading of a response body failed (network, TLS,
  // protocol).
  Transport = 5,
  // Thirty seconds passed without a response or the next piece of a body.
  Timeout = 6,
  // The checkpoint folder holds foreign entries or cannot be listed, or a
  // temporary download file's removal cannot be confirmed.
  CheckpointFolder = 7,
  // The download response was refused (status, content coding).
  ResponseRefused = 8,
  // A size limit is exceeded or a byte counter overflows.
  TooLarge = 9,
  // Decoding, minisign parsing or an artifact signature failed.
  ArtifactSignature = 10,
  // An artifact's size or SHA-256 differs from the verified release.
  ArtifactMismatch = 11,
  // The caller's generation is stale.
  StaleGeneration = 12,
  // The operation does not fit the current state.
  InvalidState = 13,
  // A lock of the updater is poisoned.
  LockPoisoned = 14,
  // An interrupted replacement left a protected folder's pending marker.
  RecoveryRequired = 16,
  // A protected folder's key or path is not of its form.
  FolderIdentity = 20,
};

// Values 10 and 11 mean something else on the protected-folder road: the
// folder cannot be used, or another process holds its lock.
inline constexpr UpdateFault kFolderUnusable = UpdateFault::ArtifactSignature;
inline constexpr UpdateFault kFolderLocked = UpdateFault::ArtifactMismatch;

constexpr std::uint8_t fault_value(UpdateFault fault) { return static_cast<std::uint8_t>(fault); }

std::string_view fault_name(UpdateFault fault);

// The refusal of `fault`: the code "UPDATER_" and the fault's name in upper
// case ("UPDATER_STALE_GENERATION"), fault_name() as the message, the fault
// as the detail.
Error update_fault(UpdateFault fault);
// The same byte on the protected-folder road, whose codes name what 10 and 11
// mean there ("UPDATER_FOLDER_UNUSABLE", "UPDATER_FOLDER_LOCKED").
Error folder_fault(UpdateFault fault);
// The fault an error of the family carries; Io for an error of another family.
UpdateFault fault_of(const Error& error);
inline std::uint8_t fault_value(const Error& error) { return fault_value(fault_of(error)); }
inline std::string_view fault_name(const Error& error) { return fault_name(fault_of(error)); }

}  // namespace vexlo::updater
