#include <algorithm>

#include "vexlo/app/program_entry.h"
#include "vexlo/runtime/diagnostics.h"
#include "vexlo/runtime/stderr_line.h"

namespace vexlo::app {

GateOutcome run_update_guardian_mode(const std::vector<std::string>& args) {
  if (args.size() < 2) return {};
  const auto after_program = std::vector<std::string>(args.begin() + 1, args.end());
  if (std::find(after_program.begin(), after_program.end(), kUpdateGuardianSwitch) == after_program.end()) return {};
  // The guardian is only ever started with the switch alone; anything else
  // (a second copy of the switch included) is refused before any work.
  if (after_program.size() != 1) return {true, kExitGuardianMisused};

  if (Status handed_over = run_update_guardian_handoff(); handed_over.ok()) return {true, kExitSuccess};
  const std::string line = "Official update guardian denied or failed; original files were not force-closed.";
  runtime::write_stderr_line(line);
  // No session is open in this mode, so this records nothing; it keeps the
  // guardian's output on the same path as every other native line.
  runtime::record_native_stderr_line(line);
  return {true, kExitGuardianFailed};
}

}  // namespace vexlo::app
