#pragma once
// Turns the bytes of a release envelope into a `VerifiedRelease` or refuses
// them: size bounds, encodings, the envelope signature under the envelope key,
// every manifest field against the release policy, the artifact record and its
// signature under the artifact key, newer than the running build, and not
// below the checkpoint floor.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vexlo/core/result.h"
#include "vexlo/updater/release_manifest.h"
#include "vexlo/updater/release_policy.h"
#include "vexlo/updater/semver.h"
#include "vexlo/updater/update_fault.h"

namespace vexlo::updater {

enum class VerifyFailure : std::uint8_t {
  TooLarge = 0,
  Encoding = 1,
  Malformed = 2,
  Signature = 3,
  PolicyMismatch = 4,
  Identity = 5,
  NotNewer = 6,
  BelowFloor = 7,
};
std::string_view verify_failure_name(VerifyFailure failure);
// The check's refusals: a RELEASE_ code per kind ("RELEASE_NOT_NEWER"), with
// the kind itself as the detail.
Error verify_failure(VerifyFailure failure);
// The kind of a refusal of the check; Malformed for another error.
VerifyFailure verify_failure_of(const Error& error);
inline std::string_view verify_failure_name(const Error& error) {
  return verify_failure_name(verify_failure_of(error));
}

struct RunningRelease {
  Version version;
  std::uint64_t sequence = 0;
};

// The in-memory form of a checkpoint `Floor`, bound to the policy under which
// it was recorded.
struct ReleaseFloor {
  std::string digest;  // payload digest of the floor release
  std::string policy;  // policy digest it was recorded under
  Version version;
  std::uint64_t sequence = 0;
};

struct VerificationContext {
  ReleasePolicy policy;
  std::optional<ReleaseFloor> floor;
  RunningRelease running;
};

// Owned by the caller; moved, never copied, so one verification stands
// behind one use.
struct VerifiedRelease {
  ReleaseManifest manifest;
  std::string payload;         // the decoded manifest bytes
  std::string payload_digest;  // SHA-256 of `payload`, lower-case hex
  std::string policy_digest;
  Version version;
  std::uint64_t sequence = 0;
  std::string artifact_key_text;

  VerifiedRelease() = default;
  VerifiedRelease(VerifiedRelease&&) = default;
  VerifiedRelease& operator=(VerifiedRelease&&) = default;
  VerifiedRelease(const VerifiedRelease&) = delete;
  VerifiedRelease& operator=(const VerifiedRelease&) = delete;
};

Result<RunningRelease> running_release(std::string_view version_text, std::uint64_t sequence);
Result<ReleaseFloor> make_floor(std::uint64_t sequence, std::string_view version_text,
                                std::string_view digest_text, std::string_view policy_text);
Result<VerificationContext> check_floor_consistency(ReleasePolicy policy, RunningRelease running,
                                                    std::optional<ReleaseFloor> floor);
Result<VerifiedRelease> verify_release_envelope(const VerificationContext& context,
                                                std::string_view envelope_bytes);

// Whether an envelope that `verify_release_envelope` refused as NotNewer names
// the running release itself (same sequence, same version). Only meaningful
// after that refusal: the newness rule runs after both signature checks, so
// such an envelope is authentic.
bool names_running_release(std::string_view envelope_bytes, std::string_view running_version_text,
                           std::uint64_t running_sequence);

// The fault a failed `verify_release_envelope` is reported as: 4 for
// NotNewer, 3 for every other kind.
UpdateFault envelope_fault(VerifyFailure failure);

// The whole check under the built-in policy (or the given inputs): returns
// 0 when the policy cannot be built or the running release is invalid, 2 when
// the floor does not fit, 3 for a refused envelope, 4 for a release that is
// not newer. `kind`, when given, receives the verification failure behind a
// fault of 3 or 4, for diagnostics only.
Result<VerifiedRelease> verify_update_envelope(std::string_view running_version_text,
                                               std::uint64_t running_sequence,
                                               std::string_view envelope_bytes,
                                               const std::optional<ReleaseFloor>& floor);
Result<VerifiedRelease> verify_update_envelope(const PolicyInputs& inputs,
                                               std::string_view running_version_text,
                                               std::uint64_t running_sequence,
                                               std::string_view envelope_bytes,
                                               const std::optional<ReleaseFloor>& floor,
                                               std::optional<VerifyFailure>* kind = nullptr);

// The two signature checks, each bound to its key's role. The envelope check
// verifies the manifest bytes; the artifact check accepts or refuses the
// artifact signature before the artifact is at hand and returns the verifier
// that then takes the artifact's bytes.
bool verify_envelope_signature(const EnvelopeKey& key, const MinisignSignature& signature,
                               std::string_view payload);
std::optional<MinisignStreamVerifier> prepare_artifact_verification(const ArtifactKey& key,
                                                                    const MinisignSignature& signature);

}  // namespace vexlo::updater
