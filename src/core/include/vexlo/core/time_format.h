#pragma once
// Time texts: UTC instants for records, local stamps for file names.

#include <chrono>
#include <cstdint>
#include <string>

#include "vexlo/core/result.h"

namespace vexlo {

using SystemTime = std::chrono::system_clock::time_point;

// RFC 3339 in UTC with the offset written "+00:00" (never "Z") and 0, 3, 6 or
// 9 fraction digits, the fewest that show the instant exactly:
// 2025-03-04T10:11:12+00:00, 2025-03-04T10:11:12.345+00:00.
std::string format_rfc3339_utc(SystemTime time);
// The same with exactly three fraction digits (milliseconds).
std::string format_rfc3339_utc_millis(SystemTime time);

// "%Y%m%dT%H%M%S%.6fZ" in UTC: 20250304T101112.345678Z (session folders).
std::string format_utc_compact_micros(SystemTime time);
// "%Y-%m-%d_%H-%M-%S-%3f" in local time: 2025-03-02_09-05-03-042 (file names).
std::string format_local_file_stamp(SystemTime time);
// "%Y-%m-%d" in local time (day keys).
std::string format_local_date(SystemTime time);

// Whole milliseconds / nanoseconds since 1970-01-01 UTC; 0 for earlier times.
std::uint64_t unix_millis(SystemTime time);
// Fails with "CLOCK_BEFORE_EPOCH" for a time before 1970.
Result<unsigned __int128> unix_nanos(SystemTime time);
std::string u128_to_string(unsigned __int128 value);

// A file time (timespec seconds and nanoseconds) as whole milliseconds since
// 1970 UTC, fractions dropped; 0 for times before 1970.
std::uint64_t file_time_millis(std::int64_t seconds, std::int64_t nanoseconds);

}  // namespace vexlo
