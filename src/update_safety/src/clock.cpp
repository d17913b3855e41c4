#include <chrono>

#include "vexlo/update_safety/update_safety.h"

namespace vexlo::update_safety {

Clock monotonic_clock_since_now() {
  const auto start = std::chrono::steady_clock::now();
  return [start]() -> std::optional<std::uint64_t> {
    auto now = std::chrono::steady_clock::now();
    if (now < start) now = start;
    const auto elapsed = now - start;
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(elapsed);
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed - seconds);
    // Computed wide so that an absurd uptime reports ClockOverflow instead of
    // wrapping into a small deadline.
    const unsigned __int128 ms = static_cast<unsigned __int128>(seconds.count()) * 1000u +
                                 static_cast<unsigned __int128>(nanos.count()) / 1000000u;
    if (ms > static_cast<unsigned __int128>(UINT64_MAX)) return std::nullopt;
    return static_cast<std::uint64_t>(ms);
  };
}

}  // namespace vexlo::update_safety
