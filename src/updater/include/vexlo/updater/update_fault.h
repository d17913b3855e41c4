#pragma once
// The updater's one-byte failure code. Success is reported apart from it;
// every updater operation documents which of these values it returns.

#include <cstdint>
#include <string_view>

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

}  // namespace vexlo::updater
