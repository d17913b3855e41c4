// Time texts for records and file names.

#include <stdlib.h>
#include <time.h>

#include <gtest/gtest.h>

#include "vexlo/core/monotonic.h"
#include "vexlo/core/time_format.h"

namespace vexlo {
namespace {

using std::chrono::nanoseconds;

// The two parts are added, so a time before the epoch takes negative seconds and a positive
// fraction: at(-1, 500'000'000) is half a second before 1970.
SystemTime at(long long seconds, long long nanos) {
  return SystemTime(std::chrono::duration_cast<SystemTime::duration>(nanoseconds(seconds * 1'000'000'000LL + nanos)));
}

// 2025-03-04T10:11:12 UTC
constexpr long long kInstant = 1741083072;

// The fraction has 0, 3, 6 or 9 digits, the shortest of these that loses nothing: 250'000'000
// prints as .250, and 345'678'900 needs all nine.
TEST(TimeFormat, Rfc3339UsesTheFewestExactFractionDigits) {
  struct Case {
    long long nanos;
    const char* text;
  } const cases[] = {
      {0, "2025-03-04T10:11:12+00:00"},
      {345'000'000, "2025-03-04T10:11:12.345+00:00"},
      {250'000'000, "2025-03-04T10:11:12.250+00:00"},
      {345'678'000, "2025-03-04T10:11:12.345678+00:00"},
      {345'678'900, "2025-03-04T10:11:12.345678900+00:00"},
      {1, "2025-03-04T10:11:12.000000001+00:00"},
      {999'999'999, "2025-03-04T10:11:12.999999999+00:00"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_rfc3339_utc(at(kInstant, c.nanos)), c.text) << c.nanos;
  EXPECT_EQ(format_rfc3339_utc(at(0, 0)), "1970-01-01T00:00:00+00:00");
  EXPECT_EQ(format_rfc3339_utc(at(-1, 500'000'000)), "1969-12-31T23:59:59.500+00:00");
}

// Digits beyond the fixed width are cut off, not rounded: 42'999'999 ns prints as .042.
TEST(TimeFormat, FixedFormsInUtc) {
  EXPECT_EQ(format_rfc3339_utc_millis(at(kInstant, 0)), "2025-03-04T10:11:12.000+00:00");
  EXPECT_EQ(format_rfc3339_utc_millis(at(kInstant, 42'999'999)), "2025-03-04T10:11:12.042+00:00");
  EXPECT_EQ(format_utc_compact_micros(at(kInstant, 345'678'999)), "20250304T101112.345678Z");
  EXPECT_EQ(format_utc_compact_micros(at(kInstant, 0)), "20250304T101112.000000Z");
}

// TZ belongs to the whole process, so the fixture saves it before each test and puts it back
// afterwards; otherwise later tests would run in the last zone used here.
class LocalZone : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    saved_ = tz ? std::optional<std::string>(tz) : std::nullopt;
  }
  void TearDown() override {
    if (saved_) setenv("TZ", saved_->c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }
  void use(const char* zone) {
    setenv("TZ", zone, 1);
    // Makes the C library reread TZ; localtime_r need not do so by itself.
    tzset();
  }
  std::optional<std::string> saved_;
};

TEST_F(LocalZone, FileStampsAndDatesFollowTheLocalZone) {
  // 2025-03-02T09:05:03.042 UTC
  SystemTime t = at(1740906303, 42'000'000);
  use("UTC0");
  EXPECT_EQ(format_local_file_stamp(t), "2025-03-02_09-05-03-042");
  EXPECT_EQ(format_local_date(t), "2025-03-02");
  // POSIX zone strings count hours west of UTC as positive, hence the minus sign for an eastern
  // zone.
  use("XST-10");  // ten hours east of UTC
  EXPECT_EQ(format_local_file_stamp(t), "2025-03-02_19-05-03-042");
  use("YST+10");  // ten hours west: still the day before
  EXPECT_EQ(format_local_file_stamp(t), "2025-03-01_23-05-03-042");
  EXPECT_EQ(format_local_date(t), "2025-03-01");
}

TEST(TimeFormat, EpochCounts) {
  EXPECT_EQ(unix_millis(at(kInstant, 345'999'999)), 1741083072345u);
  // Times before the epoch become 0 in milliseconds, whereas unix_nanos reports an error for them.
  EXPECT_EQ(unix_millis(at(-5, 0)), 0u);
  auto ns = unix_nanos(at(kInstant, 7));
  ASSERT_TRUE(ns.ok());
  EXPECT_EQ(u128_to_string(*ns), "1741083072000000007");
  EXPECT_FALSE(unix_nanos(at(-1, 0)).ok());
  EXPECT_EQ(u128_to_string(0), "0");
  // The cast comes before the multiplication, so the product is formed in 128 bits and does not
  // wrap at 64.
  EXPECT_EQ(u128_to_string(static_cast<unsigned __int128>(UINT64_MAX) * 10), "184467440737095516150");
  EXPECT_EQ(file_time_millis(1741083072, 999'999'999), 1741083072999u);
  EXPECT_EQ(file_time_millis(-1, 0), 0u);
}

TEST(Monotonic, ElapsedNeverNegative) {
  // A start five seconds ahead would give a negative span; it must come out as 0, not wrap to a
  // huge unsigned number.
  EXPECT_EQ(elapsed_ms(monotonic_now() + std::chrono::seconds(5)), 0u);
  EXPECT_GE(elapsed_ms(monotonic_now() - std::chrono::milliseconds(1500)), 1500u);
  Stopwatch watch;
  EXPECT_LT(watch.elapsed_ms(), 60'000u);
}

}  // namespace
}  // namespace vexlo
