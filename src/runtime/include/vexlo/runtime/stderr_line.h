#pragma once
// One line to standard error in one write, so lines of different threads
// (and of the program's children sharing the stream) never interleave.

#include <string_view>

namespace vexlo::runtime {

// Writes `text` and a line feed; failures are ignored (nobody may read it).
void write_stderr_line(std::string_view text);

}  // namespace vexlo::runtime
