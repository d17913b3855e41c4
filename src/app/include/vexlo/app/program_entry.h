#pragma once
// The first code of the program: decides the process's role from its
// arguments and turns every outcome into the exit code.
//
// Exit codes: 0 success; 1 the export worker failed or got no request path;
// 61 the guardian switch given with other arguments; 62 the guardian's
// hand-off denied or failed; 101 the application cannot start or an
// unrecoverable failure ends a thread.

#include <string>
#include <vector>

#include "vexlo/core/result.h"

namespace vexlo::app {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitWorkerFailed = 1;
inline constexpr int kExitGuardianMisused = 61;
inline constexpr int kExitGuardianFailed = 62;
inline constexpr int kExitFatal = 101;

inline constexpr const char* kUpdateGuardianSwitch = "--vexlo-update-guardian";
inline constexpr const char* kExportWorkerSwitch = "--vexlo-d3d11-export-worker";

// What a role gate decided: `leave` means the process has done its work in
// that role and ends now with `exit_code` (otherwise the code means nothing).
struct GateOutcome {
  bool leave = false;
  int exit_code = 0;
};

// `args` is the whole command line, the program path first. Runs on the main
// thread; the process ends with the returned code right after.
int program_entry(const std::vector<std::string>& args);

// The update-guardian gate: the switch alone makes this process the guardian
// (0 or 62); the switch among other arguments ends it with 61.
GateOutcome run_update_guardian_mode(const std::vector<std::string>& args);
// The guardian's hand-off of an update to its installer.
Status run_update_guardian_handoff();

// The export-worker gate: the switch as first argument, then the request path.
GateOutcome compositor_export_worker_gate(const std::vector<std::string>& args);
// Runs the isolated export worker on a request file; the error's message is
// the worker's error text.
Status run_compositor_export_worker(const std::string& request_path);

// The application: windows, tray and event loop. Returns once it has ended.
void app_run();

}  // namespace vexlo::app
