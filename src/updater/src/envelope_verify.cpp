/*
 * Decides whether a signed release envelope is an acceptable update for the running build. The
 * policy, the running release and the optional floor are first checked against one another and
 * joined in a context. The envelope is then decoded, its signature checked over the decoded
 * payload, and the manifest parsed and compared with the policy, the running release and the
 * floor, in that order. Inside, a failure carries its exact VerifyFailure as a detail; the
 * outermost call reduces it to an UpdateFault for the download tasks.
 */
#include "vexlo/updater/envelope_verify.h"

#include "url.h"
#include "vexlo/core/digest.h"
#include "vexlo/updater/encoding.h"

namespace vexlo::updater {
namespace {

// An abbreviated commit fails: the text must have exactly 40 or 64 lowercase digits.
bool is_commit(std::string_view text) { return is_lower_hex(text, 40) || is_lower_hex(text, 64); }

// Size is kept apart; the other refusals of a text box are bad base64 and bad UTF-8, and both
// count as Encoding.
Error text_box_failure(const Error& refused) {
  return verify_failure(refused.code == kTextBoxTooLarge ? VerifyFailure::TooLarge : VerifyFailure::Encoding);
}

}  // namespace

std::string_view verify_failure_name(VerifyFailure failure) {
  switch (failure) {
    case VerifyFailure::TooLarge: return "TooLarge";
    case VerifyFailure::Encoding: return "Encoding";
    case VerifyFailure::Malformed: return "Malformed";
    case VerifyFailure::Signature: return "Signature";
    case VerifyFailure::PolicyMismatch: return "PolicyMismatch";
    case VerifyFailure::Identity: return "Identity";
    case VerifyFailure::NotNewer: return "NotNewer";
    case VerifyFailure::BelowFloor: return "BelowFloor";
  }
  return "Unknown";
}

// The failure is also attached as the error's detail, which is what verify_failure_of reads back;
// the code and the name are text for people and logs. A new enumerator needs a case here and in
// verify_failure_name, or it is reported as malformed and Unknown.
Error verify_failure(VerifyFailure failure) {
  const char* code = "RELEASE_MALFORMED";
  switch (failure) {
    case VerifyFailure::TooLarge: code = "RELEASE_TOO_LARGE"; break;
    case VerifyFailure::Encoding: code = "RELEASE_ENCODING"; break;
    case VerifyFailure::Malformed: code = "RELEASE_MALFORMED"; break;
    case VerifyFailure::Signature: code = "RELEASE_SIGNATURE"; break;
    case VerifyFailure::PolicyMismatch: code = "RELEASE_POLICY_MISMATCH"; break;
    case VerifyFailure::Identity: code = "RELEASE_IDENTITY"; break;
    case VerifyFailure::NotNewer: code = "RELEASE_NOT_NEWER"; break;
    case VerifyFailure::BelowFloor: code = "RELEASE_BELOW_FLOOR"; break;
  }
  return make_error(code, std::string(verify_failure_name(failure)), failure);
}

// An error without the detail counts as Malformed, so a caller gets a usable kind for an error
// made elsewhere.
VerifyFailure verify_failure_of(const Error& error) {
  const VerifyFailure* failure = detail_of<VerifyFailure>(error);
  return failure ? *failure : VerifyFailure::Malformed;
}

// Sequences start at 1, so a sequence of 0 is refused as an identity failure, as is a version not
// in canonical form.
Result<RunningRelease> running_release(std::string_view version_text, std::uint64_t sequence) {
  auto version = parse_canonical_version(version_text);
  if (!version || sequence < 1 || sequence > kMaxReleaseSequence) return verify_failure(VerifyFailure::Identity);
  return RunningRelease{std::move(*version), sequence};
}

Result<ReleaseFloor> make_floor(std::uint64_t sequence, std::string_view version_text,
                                std::string_view digest_text, std::string_view policy_text) {
  auto version = parse_canonical_version(version_text);
  // Both digests must be lowercase hex because they are later compared as strings with the policy
  // digest and the payload digest; another spelling of the same value would not match.
  if (!version || sequence < 1 || sequence > kMaxReleaseSequence || !is_lower_hex(digest_text, 64) ||
      !is_lower_hex(policy_text, 64))
    return verify_failure(VerifyFailure::Identity);
  return ReleaseFloor{std::string(digest_text), std::string(policy_text), std::move(*version), sequence};
}

Result<VerificationContext> check_floor_consistency(ReleasePolicy policy, RunningRelease running,
                                                    std::optional<ReleaseFloor> floor) {
  if (floor) {
    // A floor recorded under another policy stops the verification; it is not treated as if there
    // were no floor.
    if (floor->policy != policy.policy_digest) return verify_failure(VerifyFailure::Identity);
    // The floor and the running build must be ordered the same way by
    // sequence and by version; at one sequence they are one release.
    const auto by_sequence = floor->sequence <=> running.sequence;
    // With sequence 10 and version 1.2.0 running, a floor of 12 and 1.3.0 is greater both ways and
    // passes. A floor of 12 and 1.2.0 is greater by sequence but equal by version, so it is
    // refused.
    const auto by_version = floor->version <=> running.version;
    if (by_sequence != by_version) return verify_failure(VerifyFailure::Identity);
  }
  return VerificationContext{std::move(policy), std::move(floor), std::move(running)};
}

bool verify_envelope_signature(const EnvelopeKey& key, const MinisignSignature& signature,
                               std::string_view payload) {
  return verify_minisign(key.minisign, signature, payload);
}

std::optional<MinisignStreamVerifier> prepare_artifact_verification(const ArtifactKey& key,
                                                                    const MinisignSignature& signature) {
  return MinisignStreamVerifier::prepare(key.minisign, signature);
}

// The order of the steps matters. Each size limit stands before the work it bounds, the signature
// is checked before the manifest is parsed, and the comparison with the running release comes last
// but for the floor. NotNewer therefore means that the envelope passed all the earlier checks,
// which fetch_release_envelope relies on when it reads that fault as nothing new.
Result<VerifiedRelease> verify_release_envelope(const VerificationContext& context,
                                                std::string_view envelope_bytes) {
  const ReleasePolicy& policy = context.policy;
  if (envelope_bytes.size() > kMaxEnvelopeBytes) return verify_failure(VerifyFailure::TooLarge);
  auto envelope = read_envelope(envelope_bytes);
  if (!envelope.ok()) return verify_failure(VerifyFailure::Malformed);
  // The payload is limited twice, as base64 characters before decoding and as bytes after it.
  if (envelope->payload.size() > kMaxPayloadChars) return verify_failure(VerifyFailure::TooLarge);
  auto payload = decode_base64(envelope->payload);
  if (!payload) return verify_failure(VerifyFailure::Encoding);
  if (payload->size() > kMaxPayloadBytes) return verify_failure(VerifyFailure::TooLarge);

  auto envelope_signature_text = decode_text_box(envelope->signature);
  if (!envelope_signature_text) return text_box_failure(envelope_signature_text.error());
  auto envelope_signature = decode_minisign_signature(envelope_signature_text.value());
  if (!envelope_signature) return verify_failure(VerifyFailure::Signature);
  // Only the envelope key can vouch for a manifest: a signature whose key id
  // names the artifact key fails here like any other foreign signature.
  if (!verify_envelope_signature(policy.envelope_key, *envelope_signature, *payload))
    return verify_failure(VerifyFailure::Signature);

  // The parser gets the same decoded bytes the signature was checked over, not a second decoding
  // of the envelope.
  auto parsed = read_release_manifest(*payload);
  if (!parsed.ok()) return verify_failure(VerifyFailure::Malformed);
  // A reference into parsed, as is artifact below; both are spent once the manifest is moved into
  // the release.
  ReleaseManifest& manifest = *parsed;
  if (manifest.schema != kManifestSchema || manifest.appId != policy.app_id || manifest.channel != policy.channel ||
      manifest.artifactKeyId != policy.artifact_key_id)
    return verify_failure(VerifyFailure::PolicyMismatch);
  if (manifest.releaseSequence < 1 || manifest.releaseSequence > kMaxReleaseSequence)
    return verify_failure(VerifyFailure::Malformed);
  if (manifest.notes.size() > kMaxNotesBytes) return verify_failure(VerifyFailure::Malformed);
  if (!is_commit(manifest.commit)) return verify_failure(VerifyFailure::Malformed);
  if (manifest.version.size() > kMaxVersionBytes) return verify_failure(VerifyFailure::TooLarge);
  auto version = parse_canonical_version(manifest.version);
  if (!version) return verify_failure(VerifyFailure::Malformed);

  const Artifact& artifact = manifest.platforms.linux_x86_64;
  if (artifact.size < 1 || artifact.size > kMaxArtifactSize) return verify_failure(VerifyFailure::Malformed);
  if (!is_lower_hex(artifact.sha256, 64)) return verify_failure(VerifyFailure::Malformed);
  // The manifest does not choose its download address. The address is built from the policy's
  // endpoint and the version, and the manifest must repeat it exactly, so even an added query
  // string is refused.
  auto expected_url = url::resolve_https(policy.endpoint, artifact_relative_path(manifest.version));
  if (!expected_url || *expected_url != artifact.url) return verify_failure(VerifyFailure::PolicyMismatch);

  auto artifact_signature_text = decode_text_box(artifact.signature);
  if (!artifact_signature_text) return text_box_failure(artifact_signature_text.error());
  auto artifact_signature = decode_minisign_signature(artifact_signature_text.value());
  if (!artifact_signature) return verify_failure(VerifyFailure::Signature);
  // The artifact's bytes are not at hand yet. The prepared verifier is thrown away; what counts is
  // that this key and signature can form one, so that a signature that cannot is refused before
  // the download. download_artifact prepares its own.
  if (!prepare_artifact_verification(policy.artifact_key, *artifact_signature))
    return verify_failure(VerifyFailure::Signature);

  // Newer in both sequence and version: a higher sequence that does not
  // raise the version is not an update.
  if (manifest.releaseSequence <= context.running.sequence || !(*version > context.running.version))
    return verify_failure(VerifyFailure::NotNewer);

  // Taken over the decoded payload, so a different base64 or envelope layout around the same
  // payload gives the same digest. It must be computed before the payload is moved into the
  // release.
  std::string payload_digest = sha256_hex(*payload);
  if (context.floor) {
    const ReleaseFloor& floor = *context.floor;
    // Take a floor of sequence 12 and version 1.3.0. Sequence 12 passes just as the identical
    // release, with the same version and digest, so an update that was begun can be fetched again.
    // Sequence 13 passes with 1.3.1 but not with 1.3.0. Sequence 11 matches neither branch and
    // stays false.
    bool above = false;
    if (manifest.releaseSequence == floor.sequence)
      above = *version == floor.version && payload_digest == floor.digest;
    else if (manifest.releaseSequence > floor.sequence)
      above = *version > floor.version;
    if (!above) return verify_failure(VerifyFailure::BelowFloor);
  }

  VerifiedRelease release;
  release.sequence = manifest.releaseSequence;
  release.manifest = std::move(manifest);
  release.payload = std::move(*payload);
  release.payload_digest = std::move(payload_digest);
  release.policy_digest = policy.policy_digest;
  release.version = std::move(*version);
  // The key travels with the release, so the download can check the artifact without building the
  // policy again.
  release.artifact_key_text = policy.artifact_key_text;
  return release;
}

// Checks no signature itself. fetch_release_envelope calls it after verification has ended in
// NotNewer, which is reached after the signature check, and another caller needs the same order.
// Whatever cannot be decoded or parsed gives false.
bool names_running_release(std::string_view envelope_bytes, std::string_view running_version_text,
                           std::uint64_t running_sequence) {
  auto envelope = read_envelope(envelope_bytes);
  if (!envelope.ok()) return false;
  auto payload = decode_base64(envelope->payload);
  if (!payload) return false;
  auto manifest = read_release_manifest(*payload);
  if (!manifest.ok()) return false;
  auto version = parse_canonical_version(manifest->version);
  auto running = parse_canonical_version(running_version_text);
  return version && running && *version == *running && manifest->releaseSequence == running_sequence;
}

// NotNewer is kept apart because the feed check may read it as an up-to-date build; the other
// kinds become one refusal.
UpdateFault envelope_fault(VerifyFailure failure) {
  return failure == VerifyFailure::NotNewer ? UpdateFault::NotNewer : UpdateFault::EnvelopeRefused;
}

Result<VerifiedRelease> verify_update_envelope(std::string_view running_version_text,
                                               std::uint64_t running_sequence,
                                               std::string_view envelope_bytes,
                                               const std::optional<ReleaseFloor>& floor) {
  return verify_update_envelope(built_in_policy_inputs(), running_version_text, running_sequence, envelope_bytes,
                                floor);
}

Result<VerifiedRelease> verify_update_envelope(const PolicyInputs& inputs,
                                               std::string_view running_version_text,
                                               std::uint64_t running_sequence,
                                               std::string_view envelope_bytes,
                                               const std::optional<ReleaseFloor>& floor,
                                               std::optional<VerifyFailure>* kind) {
  auto policy = build_release_policy(inputs);
  // The fault tells whose data was wrong: Refused for the policy or the running release, Mismatch
  // for a floor that disagrees with them, and the envelope's own fault after that.
  if (!policy) return update_fault(UpdateFault::Refused);
  auto running = running_release(running_version_text, running_sequence);
  if (!running) return update_fault(UpdateFault::Refused);
  auto context = check_floor_consistency(std::move(policy.value()), std::move(running.value()), floor);
  if (!context) return update_fault(UpdateFault::Mismatch);
  auto verified = verify_release_envelope(context.value(), envelope_bytes);
  if (!verified) {
    // Written just when the envelope itself fails; on success or an earlier fault the caller's
    // value is left as it was.
    if (kind) *kind = verify_failure_of(verified.error());
    return update_fault(envelope_fault(verify_failure_of(verified.error())));
  }
  return std::move(verified.value());
}

}  // namespace vexlo::updater
