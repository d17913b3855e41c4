#include "vexlo/app/program_entry.h"
#include "vexlo/runtime/diagnostics.h"
#include "vexlo/runtime/stderr_line.h"

namespace vexlo::app {

GateOutcome compositor_export_worker_gate(const std::vector<std::string>& args) {
  if (args.size() < 2 || args[1] != kExportWorkerSwitch) return {};
  std::string error;
  if (args.size() < 3) {
    error = "D3D11 export worker request path is missing";
  } else {
    // An empty path is still a path: the worker reports why it cannot read
    // it. Arguments after the path are not the worker's.
    Status worked = run_compositor_export_worker(args[2]);
    if (worked.ok()) return {true, kExitSuccess};
    error = worked.error().message;
  }
  const std::string line = "worker_error=" + error;
  runtime::write_stderr_line(line);
  runtime::record_native_stderr_line(line);
  return {true, kExitWorkerFailed};
}

}  // namespace vexlo::app
