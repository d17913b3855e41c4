#include <string>

#include "vexlo/app/program_entry.h"
#include "vexlo/runtime/diagnostics.h"
#include "vexlo/runtime/stderr_line.h"

namespace vexlo::app {

// The application shell (windows, tray, event loop) replaces this body.
void app_run() {
  const std::string line = "Vexlo application shell is not available in this build";
  runtime::write_stderr_line(line);
  runtime::record_native_stderr_line(line);
}

}  // namespace vexlo::app
