#pragma once
// The one release channel this build trusts, fixed at build time: the update
// service's address, the names a signed manifest must carry, the two minisign
// keys and the digest that binds on-disk update state to this very policy.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "vexlo/core/result.h"
#include "vexlo/updater/minisign.h"

namespace vexlo::updater {

inline constexpr std::string_view kPolicyId = "vexlo-release-production-policy-v1";
inline constexpr std::string_view kAppId = "app.vexlo.desktop";
// The one platform of the release feed, its artifact path and installer name.
inline constexpr std::string_view kPlatform = "linux-x86_64";
inline constexpr std::string_view kInstallerFileName = "Vexlo_x64-setup.run";
inline constexpr std::string_view kArtifactKeyId = "vexlo-production-artifact-1";
inline constexpr std::string_view kManifestSchema = "vexlo.release.v1";

// The channel of this build (a build setting, "beta" by default).
std::string_view build_channel();

// Keys carry their role in their type: the envelope key can only be handed to
// envelope verification and the artifact key only to artifact verification,
// so a signature made with one can never be checked against the other.
enum class KeyRole : std::uint8_t { Envelope, Artifact };

template <KeyRole Role>
struct RoleKey {
  MinisignPublicKey minisign;
};
using EnvelopeKey = RoleKey<KeyRole::Envelope>;
using ArtifactKey = RoleKey<KeyRole::Artifact>;

struct ReleasePolicy {
  std::string artifact_key_text;  // as embedded; travels with verified releases
  std::string endpoint;           // serialized base address, ends in "/"
  std::string policy_digest;      // 64 lower-case hex digits
  EnvelopeKey envelope_key;
  ArtifactKey artifact_key;
  std::string_view policy_id = kPolicyId;
  std::string_view app_id = kAppId;
  std::string_view channel;
  std::string_view platform = kPlatform;
  std::string_view artifact_key_id = kArtifactKeyId;
};

// The texts a policy is built from. Release builds use the built-in ones;
// tests and the verification tool bring their own keys and address.
struct PolicyInputs {
  std::string envelope_key_text;  // base64 of a minisign public-key file
  std::string artifact_key_text;  // base64 of a minisign public-key file
  std::string endpoint;           // canonical absolute https URL
};
PolicyInputs built_in_policy_inputs();

// Every failure is a configuration failure: the inputs are constants, so
// callers report it and never retry.
// The release policy's refusals, codes only: a key text over its bound, not
// Base64 of UTF-8 or no minisign key; the two keys the same; an endpoint not
// of its one form.
inline constexpr const char* kPolicyKeyTooLarge = "POLICY_KEY_TOO_LARGE";
inline constexpr const char* kPolicyKeyEncoding = "POLICY_KEY_ENCODING";
inline constexpr const char* kPolicyKeyFormat = "POLICY_KEY_FORMAT";
inline constexpr const char* kPolicyIdenticalKeys = "POLICY_IDENTICAL_KEYS";
inline constexpr const char* kPolicyEndpoint = "POLICY_ENDPOINT";

struct DecodedKey {
  MinisignPublicKey key;
  std::array<std::uint8_t, 32> raw{};  // the raw Ed25519 key of the key line
};
Result<DecodedKey> decode_key_text(std::string_view text);

Result<ReleasePolicy> build_release_policy();
Result<ReleasePolicy> build_release_policy(const PolicyInputs& inputs);
Result<std::string> release_policy_digest();
Result<std::string> release_policy_digest(const PolicyInputs& inputs);

// "releases/{version}/<platform>/<installer>", relative to the endpoint.
std::string artifact_relative_path(std::string_view version_text);

}  // namespace vexlo::updater
