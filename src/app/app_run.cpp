#include <unistd.h>

#include <string>

#include "vexlo/app/program_entry.h"
#include "vexlo/runtime/diagnostics.h"

namespace vexlo::app {

// The application shell (windows, tray, event loop) replaces this body.
void app_run() {
  const std::string line = "Vexlo application shell is not available in this build";
  const std::string with_newline = line + "\n";
  ssize_t ignored = ::write(STDERR_FILENO, with_newline.data(), with_newline.size());
  (void)ignored;
  runtime::record_native_stderr_line(line);
}

}  // namespace vexlo::app
