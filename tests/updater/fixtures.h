#pragma once
// Release fixtures made with Debian's minisign: fresh key pairs, signatures
// (pre-hashed or legacy) and signed envelopes over hand-written manifests.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "vexlo/updater/release_policy.h"

namespace vexlo::updater::testing {

std::filesystem::path scratch_dir();

struct TestKey {
  std::filesystem::path pub;
  std::filesystem::path sec;
  std::string pub_text;  // the public-key file
  std::string text_box;  // its base64, as the policy embeds it
};

// A new unencrypted key pair (minisign -G -W).
TestKey generate_key(const std::string& name);

// The signature file text for `content` (minisign -S, or -S -l for legacy).
std::string sign(const TestKey& key, std::string_view content, bool legacy = false,
                 const std::string& trusted_comment = "timestamp:1700000000\tfile:release");

inline constexpr std::string_view kTestEndpoint = "https://updates.vexlo.test/";
inline constexpr std::string_view kCommit40 = "0123456789abcdef0123456789abcdef01234567";

struct ManifestFields {
  std::string schema = "vexlo.release.v1";
  std::string appId = "app.vexlo.desktop";
  std::string channel = "beta";
  std::string releaseSequence = "105";  // raw JSON number text
  std::string version = "0.5.105";
  std::string artifactKeyId = "vexlo-production-artifact-1";
  std::string commit = std::string(kCommit40);
  std::string notes;
  std::string url;               // empty: the policy's URL for `version`
  std::string artifact_signature;  // base64 of a signature file
  std::string sha256 = std::string(64, 'a');
  std::string size = "1024";     // raw JSON number text
  std::string extra_platforms;   // raw members added beside the platform
};

std::string manifest_json(const ManifestFields& f);
std::string envelope_json(std::string_view payload, std::string_view signature_file);

// Two keys, an artifact and its signature, and envelope builders.
class ReleaseFixture {
 public:
  static ReleaseFixture& shared();

  PolicyInputs inputs() const;
  ManifestFields fields(std::uint64_t sequence, const std::string& version) const;
  // The manifest JSON of `fields`, signed by `signer`, wrapped in an envelope.
  std::string envelope(const ManifestFields& fields, const TestKey& signer, bool legacy = false) const;
  std::string envelope_of_payload(const std::string& payload, const TestKey& signer, bool legacy = false) const;

  TestKey envelope_key;
  TestKey artifact_key;
  std::string artifact;            // installer bytes
  std::string artifact_signature;  // base64 of its signature file (artifact key)

 private:
  ReleaseFixture();
};

std::string write_file(const std::string& name, std::string_view content);

}  // namespace vexlo::updater::testing
