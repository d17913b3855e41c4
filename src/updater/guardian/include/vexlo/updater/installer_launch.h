#pragma once
// The guardian's start of the verified installer: a copy staged as
// "Vexlo-setup.run" (0700) in a fresh "vexlo-install-XXXXXX" folder beside
// the state folders, checked again through its own descriptor, run with
// "--passive --update --restart" (through pkexec when the install folder is
// not the user's to write), waited for, and removed only while it is still,
// by identity, size and digest, the file that was staged.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "vexlo/core/result.h"
#include "vexlo/core/unique_fd.h"
#include "vexlo/updater/install_ticket.h"

namespace vexlo::updater {

inline constexpr std::string_view kStagedInstallerName = "Vexlo-setup.run";
inline constexpr std::string_view kStagingPrefix = "vexlo-install-";
// pkexec's exit code when the authentication prompt was dismissed.
inline constexpr int kElevationDismissed = 126;

struct StagedInstaller {
  std::filesystem::path folder;
  std::filesystem::path installer;
  dev_t dev = 0;
  ino_t ino = 0;
  std::uint64_t size = 0;
  std::string sha256;
  fs::UniqueFd handle;
};

struct LaunchedInstaller {
  pid_t pid = -1;
  bool elevated = false;
  std::optional<StagedInstaller> staged;
  std::optional<int> exit_code;
};

// A check that refused the installer's copy: INSTALLER_REFUSED, the fault's
// name as the message and the fault itself as the detail.
inline constexpr const char* kInstallerRefused = "INSTALLER_REFUSED";
Error installer_refused(UpdateFault fault);

// `args` after the installer's path; `elevate` runs it through pkexec. Nothing
// is started on a refusal: installer_refused, or the platform::system_error of
// a failed start.
Result<LaunchedInstaller> stage_and_start_installer(InstallTicket ticket, const std::vector<std::string>& args,
                                                    bool elevate);
// The installer's exit code (a signal's end counts as 128 + its number),
// remembered; the platform::system_error of a failed wait. Removes the
// staged copy.
Result<int> wait_for_installer(LaunchedInstaller& launched);

void remove_staged_installer(StagedInstaller staged);

}  // namespace vexlo::updater
