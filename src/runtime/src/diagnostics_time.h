#pragma once
// UTC time for the crash handler: read and formatted on a caller's buffer
// without allocating. Everything else uses vexlo/core/time_format.h.

#include <cstddef>
#include <cstdint>

namespace vexlo::runtime {

struct UtcInstant {
  std::int64_t seconds = 0;     // since 1970-01-01T00:00:00Z
  std::uint32_t nanoseconds = 0;
};

UtcInstant utc_now() noexcept;

// Longest text, without a terminating NUL.
inline constexpr std::size_t kUtcTextMax = 48;

// "2025-03-04T10:11:12.345678900+00:00": as many fraction digits as are not
// zero, in groups of 0, 3, 6 or 9. Returns the length written (no NUL).
std::size_t format_rfc3339_utc_into(UtcInstant t, char* out) noexcept;

// 100-nanosecond intervals since 1601-01-01 UTC.
std::uint64_t file_time_100ns(UtcInstant t) noexcept;

}  // namespace vexlo::runtime
