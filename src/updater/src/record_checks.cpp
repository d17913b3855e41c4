/*
 * Checks the values of updater records after they have been parsed, and derives the running
 * build's head from its embedded manifest. The checks build on each other: a target contains a
 * head, and an enrollment record contains heads, perhaps a receipt and a stage that must agree
 * with one another. Malformed heads give Refused, other broken rules give Mismatch. The identity
 * functions share read_identity and report failure without a reason.
 */
#include "vexlo/updater/record_checks.h"

#include <cstdlib>
#include <string>

#include "vexlo/core/decimal_text.h"
#include "vexlo/updater/build_settings.h"
#include "vexlo/updater/encoding.h"
#include "vexlo/updater/release_manifest.h"
#include "vexlo/updater/release_policy.h"
#include "vexlo/updater/semver.h"

namespace vexlo::updater {
namespace {

constexpr std::uint64_t kMaxArtifactKeyIdBytes = 100;

Status malformed_head() { return update_fault(UpdateFault::Refused); }
Status inconsistent() { return update_fault(UpdateFault::Mismatch); }

// The identity steps shared by the start-up check and the head derivation.
std::optional<BuildManifest> read_identity(std::string_view identity_text, std::string_view own_version) {
  // The size limit comes first, so oversized text is never parsed.
  if (identity_text.size() > kMaxBuildManifestBytes) return std::nullopt;
  auto manifest = parse_build_manifest(identity_text);
  if (!manifest.ok()) return std::nullopt;
  // The manifest must describe this very application, channel, platform and version; one differing
  // member rejects the whole.
  if (manifest->schema != 1 || manifest->app_id != kAppId || manifest->channel != build_channel() ||
      manifest->platform != kPlatform || manifest->version != own_version)
    return std::nullopt;
  return std::move(*manifest);
}

}  // namespace

Status validate_head(const Head& head) {
  if (!parse_canonical_version(head.version)) return malformed_head();
  if (head.sequence < 1 || head.sequence > kMaxReleaseSequence) return malformed_head();
  if (!is_lower_hex(head.commit, 40)) return malformed_head();
  return {};
}

Status validate_target(const Target& target) {
  if (!validate_head(target.head)) return malformed_head();
  // Digests must be lower-case hex of 64 digits, that is 32 bytes.
  if (!is_lower_hex(target.payload_digest, 64) || !is_lower_hex(target.artifact_sha256, 64)) return inconsistent();
  if (target.artifact_size < 1 || target.artifact_size > kMaxArtifactSize) return inconsistent();
  if (target.artifact_key_id.empty() || target.artifact_key_id.size() > kMaxArtifactKeyIdBytes) return inconsistent();
  return {};
}

// True when second is newer than first, which takes both a higher sequence and a higher version.
// Going from sequence 7 to 8 while staying at version 1.2.0 gives false, and so does a version
// that does not parse.
bool head_is_newer(const Head& first, const Head& second) {
  if (second.sequence <= first.sequence) return false;
  auto a = parse_version(first.version);
  auto b = parse_version(second.version);
  return a && b && *b > *a;
}

Status validate_enrollment_record(const EnrollmentRecord& record, std::string_view policy_digest) {
  if (record.schema != 1) return inconsistent();
  // The digest passed in is checked for form as well, so two equal but malformed strings do not
  // match.
  if (record.policy != policy_digest || !is_lower_hex(policy_digest, 64)) return inconsistent();
  if (!record.checkpoint_directory.is_absolute()) return inconsistent();
  if (auto c = validate_head(record.initial); !c) return c;
  if (auto c = validate_head(record.installed_head); !c) return c;
  // The installed head is either the initial one or newer than it. A receipt must be present
  // exactly when it has moved on, and must name that same head.
  const bool at_initial = record.installed_head == record.initial;
  if (!at_initial && !head_is_newer(record.initial, record.installed_head)) return inconsistent();
  if (record.installed_receipt) {
    if (record.installed_receipt->head != record.installed_head || at_initial) return inconsistent();
    if (auto c = validate_target(*record.installed_receipt); !c) return c;
  } else if (!at_initial) {
    return inconsistent();
  }
  // A pending bootstrap fits only a record still at its initial head. A pending install must start
  // from the installed head and lead to a newer one; the established stage adds no rule.
  if (std::holds_alternative<BootstrapPending>(record.stage.value)) {
    if (!at_initial) return inconsistent();
  } else if (const auto* pending = std::get_if<InstallPending>(&record.stage.value)) {
    if (auto c = validate_target(pending->target); !c) return c;
    if (pending->from != record.installed_head) return inconsistent();
    if (!head_is_newer(pending->from, pending->target.head)) return inconsistent();
  }
  return {};
}

std::optional<Head> running_build_head(std::string_view identity_text, std::string_view own_version) {
  auto manifest = read_identity(identity_text, own_version);
  if (!manifest) return std::nullopt;
  Head head{manifest->version, manifest->release_sequence, manifest->source_commit};
  // validate_head accepts pre-release versions, so 1.2.0-rc.1 can give a head here although
  // check_build_identity refuses it.
  if (!validate_head(head)) return std::nullopt;
  return head;
}

bool check_build_identity(std::string_view identity_text, std::string_view own_version) {
  auto manifest = read_identity(identity_text, own_version);
  if (!manifest) return false;
  if (manifest->release_sequence < 1 || manifest->release_sequence > kMaxReleaseSequence) return false;
  // Three plain numbers are required, with no pre-release or build part.
  if (!is_strict_semver(manifest->version)) return false;
  return is_lower_hex(manifest->source_commit, 40);
}

std::string_view built_in_build_manifest() { return build_settings::kBuildManifest; }
std::string_view built_in_version() { return build_settings::kVersion; }
std::optional<Head> built_in_running_head() {
  return running_build_head(built_in_build_manifest(), built_in_version());
}

std::chrono::milliseconds test_build_install_pause() {
  if (build_settings::kTestInstallPauseVariable.empty()) return std::chrono::milliseconds{0};
  // getenv needs a terminated string; the temporary lives until the call returns.
  const char* text = std::getenv(std::string(build_settings::kTestInstallPauseVariable).c_str());
  if (!text || *text == '\0') return std::chrono::milliseconds{0};
  const std::optional<std::uint64_t> ms = parse_plus_decimal(text);
  // Values above the limit are not clamped: 60000 pauses for a minute, 60001 not at all.
  if (!ms || *ms > 60'000) return std::chrono::milliseconds{0};
  return std::chrono::milliseconds{static_cast<std::int64_t>(*ms)};
}

}  // namespace vexlo::updater
