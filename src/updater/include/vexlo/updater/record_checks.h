#pragma once
// The value rules the owners of the update records apply after reading them,
// and the running build's head taken from its embedded identity.
//
// Refusals are Errors whose `UpdateFault` is 0 for a malformed head and 2 for
// any other inconsistency; they carry nothing more.

#include <chrono>
#include <optional>
#include <string_view>

#include "vexlo/core/result.h"
#include "vexlo/updater/update_fault.h"
#include "vexlo/updater/update_records.h"

namespace vexlo::updater {

inline constexpr std::size_t kMaxBuildManifestBytes = 2048;

Status validate_head(const Head& head);
Status validate_target(const Target& target);
Status validate_enrollment_record(const EnrollmentRecord& record, std::string_view policy_digest);

// True when `second` is greater than `first` both in sequence and, as parsed
// versions, in version; false also when a version does not parse.
bool head_is_newer(const Head& first, const Head& second);

// The running build's head from its identity text (at most 2048 bytes) and
// the program's own version text; absent, without detail, on any failure.
std::optional<Head> running_build_head(std::string_view identity_text, std::string_view own_version);

// The start-up check of the identity text, which also demands the strict
// MAJOR.MINOR.PATCH form of the version.
bool check_build_identity(std::string_view identity_text, std::string_view own_version);

// This build's identity text and version, from the build settings.
std::string_view built_in_build_manifest();
std::string_view built_in_version();
std::optional<Head> built_in_running_head();

// The pause a keyed test build takes before the install preflight, read
// from the variable its build settings name (whole milliseconds, at most a
// minute); zero in every other build and when the variable is unset or not
// a number.
std::chrono::milliseconds test_build_install_pause();

}  // namespace vexlo::updater
