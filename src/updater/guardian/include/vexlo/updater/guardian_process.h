#pragma once
// Processes of the hand-off: one process instance named by its id and start
// time, held by a pidfd; and the start of a program outside the starter's
// process groups (its own session, no parent-death signal, default signal
// handling, only the three standard descriptors).

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "vexlo/core/result.h"
#include "vexlo/core/unique_fd.h"
#include "vexlo/updater/guardian_records.h"

namespace vexlo::updater {

// The pidfd of a living process whose start time is `identity.created`.
std::optional<fs::UniqueFd> open_process_identity(const ProcessIdentity& identity);
// The identity of a living process.
std::optional<ProcessIdentity> capture_process_identity(std::uint32_t pid);
// True when the process behind `pidfd` ended before `deadline`.
bool wait_pidfd_until(int pidfd, std::chrono::steady_clock::time_point deadline);

struct SpawnedProcess {
  pid_t pid = -1;
  fs::UniqueFd input;   // writing end of its standard input, when asked
  fs::UniqueFd output;  // reading end of its standard output, when asked
};

struct SpawnRequest {
  std::string program;
  std::vector<std::string> args;  // after the program's own name
  std::vector<std::string> extra_env;  // "NAME=value", replacing inherited ones
  bool pipes = false;  // else standard input and output are /dev/null
  std::optional<std::string> working_dir;
};

Result<SpawnedProcess, int> spawn_in_own_session(const SpawnRequest& request);

}  // namespace vexlo::updater
