#pragma once
// The preview benches' timings: milliseconds since a start, a percentile of a
// series, and one line a figure beside the machine's load when it was taken
// (the machine may be shared).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

#include "shell_output.h"

namespace vexlo::bench {

using Clock = std::chrono::steady_clock;

inline double ms_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// Of no timings, NaN: the index below would wrap around and read far past
// the series.
inline double percentile(std::vector<double> v, double p) {
  if (v.empty()) return std::nan("");
  std::sort(v.begin(), v.end());
  const std::size_t i = static_cast<std::size_t>(std::ceil(p * static_cast<double>(v.size()))) - 1;
  return v[std::min(i, v.size() - 1)];
}

// A run that timed nothing of a kind (WINDOW_BENCH_PLAY_ONLY leaves out the
// clicks) says so instead of reading figures of an empty series.
inline void report(const char* what, const std::vector<double>& ms) {
  if (ms.empty()) {
    std::printf("%-48s no timings\n", what);
    std::fflush(stdout);
    return;
  }
  std::printf("%-48s p50 %6.2f ms  p95 %6.2f ms  max %6.2f ms  (load %s)\n", what, percentile(ms, 0.5),
              percentile(ms, 0.95), *std::max_element(ms.begin(), ms.end()),
              run("cut -d' ' -f1-3 /proc/loadavg | tr -d '\\n'").c_str());
  std::fflush(stdout);
}

}  // namespace vexlo::bench
