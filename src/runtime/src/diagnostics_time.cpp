/*
 * Turns a clock reading into text or a 100-nanosecond count with integer arithmetic alone.
 * Formatting splits the seconds into calendar fields, then writes them left to right through
 * helpers that each return the next free position. Nothing checks the buffer's size, so the caller
 * must provide enough room.
 */
#include "diagnostics_time.h"

#include <time.h>

namespace vexlo::runtime {
namespace {

struct Civil {
  std::int64_t year;
  unsigned month, day, hour, minute, second;
};

// Days since 1970-01-01 to a proleptic Gregorian date (Howard Hinnant's
// civil_from_days); plain integer arithmetic, no time-zone database.
Civil to_civil(std::int64_t seconds) noexcept {
  std::int64_t days = seconds / 86400;
  std::int64_t rem = seconds % 86400;
  // Division truncates toward zero, so times before 1970 need a borrow: -1 second becomes day -1,
  // second 86399.
  if (rem < 0) {
    rem += 86400;
    days -= 1;
  }
  // Days now count from 0000-03-01, which puts the leap day at the end of each counted year.
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(days - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  Civil c;
  c.day = doy - (153 * mp + 2) / 5 + 1;
  // Months count from March, so 10 and 11 are January and February of the next year: day 0 gives
  // era 4, yoe 369, mp 10, hence 1970-01-01.
  c.month = mp < 10 ? mp + 3 : mp - 9;
  c.year = static_cast<std::int64_t>(yoe) + era * 400 + (c.month <= 2 ? 1 : 0);
  c.hour = static_cast<unsigned>(rem / 3600);
  c.minute = static_cast<unsigned>(rem / 60 % 60);
  c.second = static_cast<unsigned>(rem % 60);
  return c;
}

char* put_digits(char* p, std::uint64_t value, int width) noexcept {
  // Fills from the right, so short values get leading zeros: 7 at width 2 gives "07".
  for (int i = width - 1; i >= 0; --i) {
    p[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  return p + width;
}

char* put_date_time(char* p, const Civil& c) noexcept {
  std::int64_t year = c.year;
  if (year < 0) {
    *p++ = '-';
    year = -year;
  }
  p = put_digits(p, static_cast<std::uint64_t>(year), 4);
  *p++ = '-';
  p = put_digits(p, c.month, 2);
  *p++ = '-';
  p = put_digits(p, c.day, 2);
  *p++ = 'T';
  p = put_digits(p, c.hour, 2);
  *p++ = ':';
  p = put_digits(p, c.minute, 2);
  *p++ = ':';
  p = put_digits(p, c.second, 2);
  return p;
}

}  // namespace

UtcInstant utc_now() noexcept {
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  return UtcInstant{static_cast<std::int64_t>(ts.tv_sec), static_cast<std::uint32_t>(ts.tv_nsec)};
}

std::size_t format_rfc3339_utc_into(UtcInstant t, char* out) noexcept {
  char* p = put_date_time(out, to_civil(t.seconds));
  const std::uint32_t ns = t.nanoseconds % 1000000000u;
  if (ns != 0) {
    *p++ = '.';
    // The shortest exact group wins: 5000000 ns prints ".005", 5000 ns prints ".000005".
    if (ns % 1000000 == 0) {
      p = put_digits(p, ns / 1000000, 3);
    } else if (ns % 1000 == 0) {
      p = put_digits(p, ns / 1000, 6);
    } else {
      p = put_digits(p, ns, 9);
    }
  }
  const char offset[] = "+00:00";
  for (char ch : offset) {
    if (ch != '\0') *p++ = ch;
  }
  return static_cast<std::size_t>(p - out);
}

std::uint64_t file_time_100ns(UtcInstant t) noexcept {
  // Seconds from 1601-01-01 to 1970-01-01.
  constexpr std::int64_t kEpochOffset = 11644473600;
  const std::int64_t s = t.seconds + kEpochOffset;
  // Instants before 1601 become 0, as the unsigned result cannot hold them.
  if (s < 0) return 0;
  return static_cast<std::uint64_t>(s) * 10000000u + t.nanoseconds / 100;
}

}  // namespace vexlo::runtime
