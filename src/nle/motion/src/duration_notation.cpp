#include "duration_notation.h"

#include <algorithm>
#include <cstdint>

namespace vexlo::nle::motion {
namespace {

// `ns` in units of `scale` nanoseconds, with the fraction's digits trimmed
// of trailing zeros: 1500 ms reads "1.5s", 10 s reads "10s".
std::string scaled_duration(std::int64_t ns, std::int64_t scale, std::size_t digits, const char* unit) {
  std::string text = std::to_string(ns / scale);
  std::string fraction = std::to_string(ns % scale);
  fraction.insert(0, digits - fraction.size(), '0');
  while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  if (!fraction.empty()) text += "." + fraction;
  return text + unit;
}

}  // namespace

std::string duration_notation(std::chrono::nanoseconds d) {
  const std::int64_t ns = std::max<std::int64_t>(0, d.count());
  if (ns >= 1'000'000'000) return scaled_duration(ns, 1'000'000'000, 9, "s");
  if (ns >= 1'000'000) return scaled_duration(ns, 1'000'000, 6, "ms");
  if (ns >= 1'000) return scaled_duration(ns, 1'000, 3, "µs");
  return std::to_string(ns) + "ns";
}

}  // namespace vexlo::nle::motion
