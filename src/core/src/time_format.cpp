/*
 * Turns system clock instants into text and plain counts. The text forms split an instant into
 * floored seconds and a non-negative remainder, break the seconds into UTC or local calendar
 * fields, and cut the fraction off without rounding. The counts skip the split and treat instants
 * before 1970 differently: milliseconds become 0, nanoseconds an error.
 */
#include "vexlo/core/time_format.h"

#include <time.h>

#include <cstdio>

namespace vexlo {
namespace {

struct Split {
  std::int64_t seconds;  // floor of the instant in whole seconds since 1970
  std::int64_t nanos;    // 0 .. 999,999,999
};

Split split(SystemTime time) {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
  std::int64_t seconds = ns / 1'000'000'000;
  std::int64_t rest = ns % 1'000'000'000;
  // Division truncates toward zero, so -1 ns first gives 0 and -1; the correction makes it -1 and
  // 999,999,999, the last nanosecond of 1969, instead of a negative fraction.
  if (rest < 0) {
    rest += 1'000'000'000;
    seconds -= 1;
  }
  return {seconds, rest};
}

struct tm utc_fields(std::int64_t seconds) {
  time_t t = static_cast<time_t>(seconds);
  struct tm fields {};
  // The _r form fills the caller's struct instead of a shared static one, so threads can format at
  // the same time.
  gmtime_r(&t, &fields);
  return fields;
}

struct tm local_fields(std::int64_t seconds) {
  time_t t = static_cast<time_t>(seconds);
  struct tm fields {};
  localtime_r(&t, &fields);
  return fields;
}

std::string date_time(const struct tm& f) {
  char buffer[96];
  // tm_year counts from 1900 and tm_mon from 0.
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d", f.tm_year + 1900, f.tm_mon + 1, f.tm_mday,
                f.tm_hour, f.tm_min, f.tm_sec);
  return buffer;
}

}  // namespace

std::string format_rfc3339_utc(SystemTime time) {
  Split s = split(time);
  std::string out = date_time(utc_fields(s.seconds));
  char fraction[32] = "";
  // Picks the shortest of 0, 3, 6 or 9 digits that loses nothing: 500,000,000 ns prints .500,
  // 250,000 ns prints .000250 and 1,500 ns prints .000001500. A whole second leaves the fraction
  // empty.
  if (s.nanos == 0) {
  } else if (s.nanos % 1'000'000 == 0) {
    std::snprintf(fraction, sizeof fraction, ".%03lld", static_cast<long long>(s.nanos / 1'000'000));
  } else if (s.nanos % 1'000 == 0) {
    std::snprintf(fraction, sizeof fraction, ".%06lld", static_cast<long long>(s.nanos / 1'000));
  } else {
    std::snprintf(fraction, sizeof fraction, ".%09lld", static_cast<long long>(s.nanos));
  }
  return out + fraction + "+00:00";
}

std::string format_rfc3339_utc_millis(SystemTime time) {
  Split s = split(time);
  char fraction[32];
  // Three digits even for a whole second; 999,999,999 ns gives .999 and never carries into the
  // next second.
  std::snprintf(fraction, sizeof fraction, ".%03lld", static_cast<long long>(s.nanos / 1'000'000));
  return date_time(utc_fields(s.seconds)) + fraction + "+00:00";
}

std::string format_utc_compact_micros(SystemTime time) {
  Split s = split(time);
  struct tm f = utc_fields(s.seconds);
  char buffer[96];
  std::snprintf(buffer, sizeof buffer, "%04d%02d%02dT%02d%02d%02d.%06lldZ", f.tm_year + 1900, f.tm_mon + 1,
                f.tm_mday, f.tm_hour, f.tm_min, f.tm_sec, static_cast<long long>(s.nanos / 1'000));
  return buffer;
}

// The stamp names no zone, so two instants can share one when local clocks are set back.
std::string format_local_file_stamp(SystemTime time) {
  Split s = split(time);
  struct tm f = local_fields(s.seconds);
  char buffer[96];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d_%02d-%02d-%02d-%03lld", f.tm_year + 1900, f.tm_mon + 1,
                f.tm_mday, f.tm_hour, f.tm_min, f.tm_sec, static_cast<long long>(s.nanos / 1'000'000));
  return buffer;
}

std::string format_local_date(SystemTime time) {
  struct tm f = local_fields(split(time).seconds);
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", f.tm_year + 1900, f.tm_mon + 1, f.tm_mday);
  return buffer;
}

std::uint64_t unix_millis(SystemTime time) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
  return ms > 0 ? static_cast<std::uint64_t>(ms) : 0;
}

Result<unsigned __int128> unix_nanos(SystemTime time) {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
  if (ns < 0) return Error{"CLOCK_BEFORE_EPOCH", "The system clock reads a time before 1970"};
  return static_cast<unsigned __int128>(ns);
}

// std::to_string has no overload for this type. Digits come out lowest first and go in at the
// front: 120 grows as "0", "20", "120".
std::string u128_to_string(unsigned __int128 value) {
  if (value == 0) return "0";
  std::string out;
  while (value != 0) {
    out.insert(out.begin(), static_cast<char>('0' + static_cast<int>(value % 10)));
    value /= 10;
  }
  return out;
}

std::uint64_t file_time_millis(std::int64_t seconds, std::int64_t nanoseconds) {
  // Negative seconds would wrap to a huge value in the cast. Otherwise 12 s and 345,678,901 ns
  // give 12,345; nanoseconds is expected to be non-negative.
  if (seconds < 0) return 0;
  return static_cast<std::uint64_t>(seconds) * 1000 + static_cast<std::uint64_t>(nanoseconds) / 1'000'000;
}

}  // namespace vexlo
