/*
 * Turns the build's key texts and endpoint into a checked release policy with a digest that
 * identifies it. Both keys are decoded first, then compared, then the endpoint is checked, and the
 * digest is computed last over the finished values. The first failure ends the work with its own
 * error code. The overloads without arguments use the built-in inputs.
 */
#include "vexlo/updater/release_policy.h"

#include "url.h"
#include "vexlo/core/digest.h"
#include "vexlo/core/error_text.h"
#include "vexlo/core/json.h"
#include "vexlo/platform/crypto.h"
#include "vexlo/updater/build_settings.h"
#include "vexlo/updater/encoding.h"

namespace vexlo::updater {
namespace {

std::string_view second_line(std::string_view text) {
  const auto first = text.find('\n');
  // Text without a line feed has no second line; the empty result then fails the 42-byte check in
  // decode_key_text.
  if (first == std::string_view::npos) return {};
  std::string_view rest = text.substr(first + 1);
  std::string_view line = rest.substr(0, rest.find('\n'));
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// Writes the key as an array of numbers, so bytes 1 and 255 become [1,255].
void write_key_bytes(json::Writer& w, const std::array<std::uint8_t, 32>& raw) {
  w.begin_array();
  for (std::uint8_t b : raw) w.unsigned_integer(b);
  w.end_array();
}

}  // namespace

std::string_view build_channel() { return build_settings::kChannel; }

PolicyInputs built_in_policy_inputs() {
  return PolicyInputs{std::string(build_settings::kEnvelopeKeyText), std::string(build_settings::kArtifactKeyText),
                      std::string(build_settings::kEndpoint)};
}

Result<DecodedKey> decode_key_text(std::string_view text) {
  auto file = decode_text_box(text);
  if (!file) return code_only(file.error().code == kTextBoxTooLarge ? kPolicyKeyTooLarge : kPolicyKeyEncoding);
  auto key = decode_minisign_public_key(file.value());
  if (!key) return code_only(kPolicyKeyFormat);
  // The raw key bytes are taken from the key line itself as well, so the
  // comparison of the two keys and the policy digest never depend on how the
  // key-file decoder represents a key.
  auto line = decode_base64(second_line(file.value()));
  if (!line || line->size() != 42) return code_only(kPolicyKeyEncoding);
  DecodedKey out;
  out.key = *key;
  // Skips 2 algorithm bytes and 8 key id bytes; the remaining 32 fill raw exactly, as the size
  // check above ensures.
  std::copy(line->begin() + 10, line->end(), out.raw.begin());
  platform::wipe_memory(line->data(), line->size());
  return out;
}

Result<ReleasePolicy> build_release_policy() { return build_release_policy(built_in_policy_inputs()); }

Result<ReleasePolicy> build_release_policy(const PolicyInputs& inputs) {
  VX_ASSIGN_OR_RETURN(auto envelope, decode_key_text(inputs.envelope_key_text));
  VX_ASSIGN_OR_RETURN(auto artifact, decode_key_text(inputs.artifact_key_text));

  ReleasePolicy policy;
  policy.artifact_key_text = inputs.artifact_key_text;
  // Comparing the raw bytes catches one key used for both roles even when the two key texts
  // differ, for instance in their comment line.
  if (envelope.raw == artifact.raw) return code_only(kPolicyIdenticalKeys);

  auto endpoint = url::serialize_https(inputs.endpoint);
  // The endpoint must already be in its serialized form. An input that serializing would alter is
  // refused, so the digest covers one spelling of an address.
  if (!endpoint || *endpoint != inputs.endpoint) return code_only(kPolicyEndpoint);
  // Relative release paths must land beneath the service's address.
  if (endpoint->back() != '/' || endpoint->find_first_of("?#") != std::string::npos)
    return code_only(kPolicyEndpoint);
  policy.endpoint = std::move(*endpoint);
  policy.channel = build_channel();
  policy.envelope_key.minisign = envelope.key;
  policy.artifact_key.minisign = artifact.key;

  // The order and form of these elements are part of the digest. Changing either gives a new
  // policy_digest, and validate_enrollment_record then refuses records that carry the old one. The
  // id, platform and artifact key id members are not set in this function and come from
  // ReleasePolicy's own initializers.
  json::Writer canonical;
  canonical.begin_array()
      .string(policy.policy_id)
      .string(policy.app_id)
      .string(policy.channel)
      .string(policy.platform)
      .string(policy.artifact_key_id);
  write_key_bytes(canonical, envelope.raw);
  write_key_bytes(canonical, artifact.raw);
  canonical.string(policy.endpoint).end_array();
  policy.policy_digest = sha256_hex(canonical.text());
  return policy;
}

Result<std::string> release_policy_digest() { return release_policy_digest(built_in_policy_inputs()); }

Result<std::string> release_policy_digest(const PolicyInputs& inputs) {
  VX_ASSIGN_OR_RETURN(auto policy, build_release_policy(inputs));
  return std::move(policy.policy_digest);
}

std::string artifact_relative_path(std::string_view version_text) {
  // There is no leading slash, which fits the endpoint's required trailing one. The version text
  // is inserted as given.
  std::string out = "releases/";
  out += version_text;
  out += '/';
  out += kPlatform;
  out += '/';
  out += kInstallerFileName;
  return out;
}

}  // namespace vexlo::updater
