#pragma once
// A shell command's standard output, for the benches' ffmpeg and ffprobe
// runs.
#include <cstdio>
#include <string>

namespace vexlo::bench {

inline std::string run(const std::string& command) {
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    ::pclose(pipe);
  }
  return out;
}

}  // namespace vexlo::bench
