#pragma once
// One short media tool run whose output is the answer (FFprobe): standard
// output and standard error collected, under a deadline after which the
// tool's whole process group is killed. Never a wait without end.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "vexlo/core/result.h"

namespace vexlo::media {

inline constexpr const char* kToolTimedOutCode = "MEDIA_TOOL_TIMED_OUT";
inline constexpr const char* kToolStartCode = "MEDIA_TOOL_START";
// Output beyond these bounds is dropped (standard error keeps its start).
inline constexpr std::size_t kToolStdoutLimit = 16 * 1024 * 1024;
inline constexpr std::size_t kToolStderrLimit = 64 * 1024;

struct ToolCapture {
  std::string out;
  std::string err;
  bool exited_by_signal = false;
  int exit_code = 0;
};

// `stdin_fd` (borrowed, -1 for none) becomes the tool's standard input.
// MEDIA_TOOL_START (with the system's text) when it cannot start;
// MEDIA_TOOL_TIMED_OUT once the deadline passed and the group was killed.
Result<ToolCapture> run_tool_capture(const std::string& program, const std::vector<std::string>& args, int stdin_fd,
                                     std::chrono::milliseconds deadline);

}  // namespace vexlo::media
