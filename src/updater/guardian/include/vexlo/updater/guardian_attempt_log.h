#pragma once
// The guardian's record of one attempt after the commit:
// "guardian-last-attempt.jsonl" in the state root, one JSON object a line
// (schema, operation, timeMs, stage, code), at most 16 lines and 8192
// bytes, started empty at each run. A log that cannot be opened safely (a
// linked folder on the way, a file with a second link) is disabled, and the
// guardian goes on without it.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "vexlo/core/unique_fd.h"

namespace vexlo::updater {

inline constexpr std::string_view kAttemptLogName = "guardian-last-attempt.jsonl";

enum class GuardianStage : std::uint8_t {
  Committed,
  VerifyingAfterExit,
  CandidateVerified,
  LaunchingInstaller,
  InstallerStarted,
  InstallerExited,
  VerificationFailed,
  LaunchCancelled,
  LaunchFailed,
  InstallerWaitFailed,
  InstallerFailed,
};

class GuardianAttemptLog {
 public:
  GuardianAttemptLog(const std::filesystem::path& root, std::uint64_t operation);
  void append(GuardianStage stage, std::optional<std::uint32_t> code = std::nullopt);
  bool enabled() const { return file_.valid(); }

 private:
  std::uint64_t operation_;
  fs::UniqueFd file_;
  int lines_ = 0;
  std::size_t bytes_ = 0;
};

}  // namespace vexlo::updater
