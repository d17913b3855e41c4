#include "vexlo/runtime/stderr_line.h"

#include <unistd.h>

#include <string>

#include "vexlo/core/file_at.h"

namespace vexlo::runtime {

void write_stderr_line(std::string_view text) {
  std::string line(text);
  line.push_back('\n');
  // A line that cannot be written has nowhere else to go.
  (void)fs::write_all(STDERR_FILENO, line);
}

}  // namespace vexlo::runtime
