#include "vexlo/app/program_entry.h"

#include "vexlo/runtime/diagnostics.h"
#include "vexlo/updater/guardian_launcher.h"

namespace vexlo::app {

int program_entry(const std::vector<std::string>& args) {
  // The guardian runs from a temporary copy while the program it replaces
  // ends; it keeps no diagnostics session of its own.
  if (GateOutcome guardian = run_update_guardian_mode(args); guardian.leave) return guardian.exit_code;

  runtime::init_runtime_diagnostics();

  if (GateOutcome worker = compositor_export_worker_gate(args); worker.leave) {
    runtime::end_runtime_diagnostics_session(worker.exit_code);
    return worker.exit_code;
  }

  app_run();
  runtime::end_runtime_diagnostics_session(kExitSuccess);
  // After a committed update hand-off: the guardian, which cannot read the
  // exit code of a process that is not its child, reads this receipt.
  updater::write_armed_exit_receipt();
  return kExitSuccess;
}

}  // namespace vexlo::app
