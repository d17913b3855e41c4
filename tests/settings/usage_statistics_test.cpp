// Usage counts: the file form, days and pruning, the summary, and counting
// through the coordinator.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "vexlo/settings/preference_writes.h"

namespace vexlo::settings {
namespace {

using std::chrono::hours;
using Clock = std::chrono::system_clock;

// Builds a local time at midday. Noon leaves room on both sides: stepping back in whole 24-hour
// units across a daylight saving change shifts the clock by an hour but stays on the intended
// date.
Clock::time_point noon_on(int year, int month, int day) {
  std::tm t{};
  // std::tm counts years from 1900 and months from zero, so 20 March 2026 is stored as 126, 2, 20.
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = 12;
  // A negative value makes mktime work out for itself whether daylight saving applies on that
  // date.
  t.tm_isdst = -1;
  return Clock::from_time_t(std::mktime(&t));
}

TEST(UsageStatistics, FileFormReadsBackAndRefusesBadCounts) {
  UsageStatisticsState s;
  s.totalCaptures = 3;
  // Three different counts, in the order captures, ocr, videos, so that two swapped fields would
  // show in the text below.
  s.daily["2026-12-01"] = {1, 2, 3};
  std::string text = write_usage_statistics_state_json(s);
  EXPECT_EQ(text,
            "{\n  \"totalCaptures\": 3,\n  \"totalOcr\": 0,\n  \"totalVideoDurationMs\": 0,\n  \"daily\": {\n"
            "    \"2026-12-01\": {\n      \"captures\": 1,\n      \"ocr\": 2,\n      \"videos\": 3\n    }\n  }\n}");
  EXPECT_EQ(*json::read_text<UsageStatisticsState>(text), s);
  EXPECT_NE(write_usage_statistics_state_json(UsageStatisticsState{}).find("\"daily\": {}\n}"), std::string::npos);
  // The daily table may be absent; the totals alone are enough.
  EXPECT_TRUE(json::read_text<UsageStatisticsState>(R"({"totalCaptures":1,"totalOcr":0,"totalVideoDurationMs":0})").ok());
  // An array is also accepted, its items taken in field order: the three totals 1, 2 and 3, then
  // the daily table, whose day "x" is itself an array of three counts.
  EXPECT_TRUE(json::read_text<UsageStatisticsState>(R"([1,2,3,{"x":[1,2,3]}])").ok());
  // Refused in turn: a day without its ocr count, a negative total, and a total with a fraction.
  for (const char* bad : {R"({"totalCaptures":1,"totalOcr":0,"totalVideoDurationMs":0,"daily":{"d":{"captures":1,"videos":0}}})",
                          R"({"totalCaptures":-1,"totalOcr":0,"totalVideoDurationMs":0})",
                          R"({"totalCaptures":1.5,"totalOcr":0,"totalVideoDurationMs":0})"})
    EXPECT_FALSE(json::read_text<UsageStatisticsState>(bad).ok()) << bad;
}

TEST(UsageStatistics, CountsPruneAndSummarize) {
  auto today = noon_on(2026, 3, 20);
  UsageStatisticsState s;
  // Forty days, from today back to 39 days ago, with one capture each. They go straight into the
  // table, so the totals stay at zero.
  for (int n = 0; n < 40; ++n) s.daily[local_day_key(today - hours(24 * n))] = {1, 0, 0};
  // A future day and a key that is no date: pruning must leave both in place.
  s.daily["2099-01-01"] = {0, 0, 1};
  s.daily["zz-not-a-date"] = {0, 1, 0};
  // One recording adds its 90500 ms to the total duration and one video to today, and prunes old
  // days in the same call.
  apply_usage_count(s, UsageCount::Recording, 90500, today);
  EXPECT_EQ(s.totalVideoDurationMs, 90500u);
  EXPECT_EQ(s.totalCaptures, 0u);
  // Today and the 34 days before it remain, so five of the forty are dropped; the other 2 are the
  // odd keys added above.
  EXPECT_EQ(s.daily.size(), 35u + 2u);
  // The map is sorted by text, which for these keys is also date order. "2099-01-01" and
  // "zz-not-a-date" sort last, so begin() is the oldest day kept.
  EXPECT_EQ(s.daily.begin()->first, "2026-02-14");  // 34 days before 20 March
  EXPECT_EQ(s.daily[local_day_key(today)].videos, 1u);

  s.totalCaptures = UINT64_MAX;
  apply_usage_count(s, UsageCount::Capture, 0, today);
  // The total stops at its maximum instead of wrapping to zero; today's own count still rises, as
  // the summary below shows.
  EXPECT_EQ(s.totalCaptures, UINT64_MAX);

  UsageStatisticsSummary summary = usage_statistics_summary(s, today);
  ASSERT_EQ(summary.days.size(), 7u);
  // Seven days counting today, oldest first: 14 to 20 March.
  EXPECT_EQ(summary.days.front().date, "2026-03-14");
  EXPECT_EQ(summary.days.back().date, "2026-03-20");
  EXPECT_EQ(summary.todayActions, 3u);  // one capture from the table, one counted now, one video
  UsageStatisticsSummary empty = usage_statistics_summary(UsageStatisticsState{}, today);
  EXPECT_EQ(empty.todayActions, 0u);
  // rfind with position 0 can match only at the start, so this checks the beginning of the text
  // and leaves the remaining days open.
  EXPECT_EQ(write_usage_statistics_summary_json(empty).rfind(
                R"({"totalCaptures":0,"totalOcr":0,"totalVideoDurationMs":0,"todayActions":0,"days":[{"date":"2026-03-14","captures":0,)",
                0),
            0u);
}

TEST(UsageStatistics, DailyRowsCountBackOverMonthAndLeapDay) {
  using namespace std::chrono;
  std::map<std::string, DailyUsageStatistics> daily;
  daily["2024-02-29"] = {1, 2, 3};
  // A plain sum of these counts would wrap round to 0, which is what the saturation check below
  // guards against.
  daily["2024-03-01"] = {UINT64_MAX, 1, 0};
  // The last two arguments are offsets in days back from the given date, the second excluded. 0 to
  // 7 covers 1 March back to 24 February, with 29 February in between, and rows come oldest first.
  const auto rows = usage_daily_rows(year(2024) / March / 1, daily, 0, 7);
  std::vector<std::string> dates;
  for (const auto& r : rows) dates.push_back(r.date);
  EXPECT_EQ(dates, (std::vector<std::string>{"2024-02-24", "2024-02-25", "2024-02-26", "2024-02-27", "2024-02-28",
                                             "2024-02-29", "2024-03-01"}));
  EXPECT_EQ(rows[0].total, 0u);
  EXPECT_EQ(rows[5].total, 6u);
  EXPECT_EQ(rows[6].total, UINT64_MAX) << "the sum saturates";
  // Offsets 2 and 3 are 28 and 27 February, so the older one is in front. Equal offsets give no
  // rows.
  EXPECT_EQ(usage_daily_rows(year(2024) / March / 1, daily, 2, 4).front().date, "2024-02-27");
  EXPECT_TRUE(usage_daily_rows(year(2024) / March / 1, daily, 3, 3).empty());
}

class Counting : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = std::filesystem::path(std::getenv("VEXLO_TEST_TMP")) /
            ::testing::UnitTest::GetInstance()->current_test_info()->name();
    setenv("XDG_CONFIG_HOME", root_.c_str(), 1);
  }
  std::filesystem::path file() const { return root_ / "vexlo/usage-statistics.json"; }
  std::filesystem::path root_;
};

TEST_F(Counting, FirstCountCreatesTheFileAndFailuresKeepCountsInMemory) {
  PreferenceDocuments docs;
  {
    // The braces release the guard before complete_usage_unguarded(), which is given the documents
    // and not a guard.
    auto guard = docs.coordinator->lock_settings();
    ASSERT_TRUE(guard.ok());
    auto loaded = load_usage_statistics(**guard);
    ASSERT_TRUE(loaded.ok());
    // A missing file is not an error: loading succeeds and the slot is marked provisional. Loading
    // alone writes nothing, as the check after this block shows.
    EXPECT_EQ((*guard)->usage_statistics.state, PreferencesSlotState::Provisional);
  }
  EXPECT_FALSE(std::filesystem::exists(file()));
  std::filesystem::create_directories(file().parent_path());
  ASSERT_TRUE(complete_usage_unguarded(docs, UsageCount::Capture, 0).ok());
  auto on_disk = read_usage_statistics_file(file());
  ASSERT_TRUE(on_disk.ok()) << on_disk.error().message;
  EXPECT_EQ(on_disk->totalCaptures, 1u);

  // A folder in place of the file: the write fails, the count stays.
  std::filesystem::remove(file());
  // The inner folder makes the obstacle a non-empty directory, which a rename cannot replace and a
  // plain remove cannot delete.
  std::filesystem::create_directories(file() / "blocker");
  EXPECT_FALSE(complete_usage_unguarded(docs, UsageCount::Recognition, 0).ok());
  EXPECT_EQ(docs.snapshot_usage_statistics().totalOcr, 1u);
  {
    auto guard = docs.coordinator->lock_settings();
    // The slot stays dirty because memory holds a count the disk does not.
    EXPECT_TRUE((*guard)->usage_statistics.dirty());
  }
  std::filesystem::remove_all(file());
  // The next successful write carries the earlier failure with it: the recognition counted in
  // memory reaches the file together with the second capture.
  ASSERT_TRUE(complete_usage_unguarded(docs, UsageCount::Capture, 0).ok());
  auto later = read_usage_statistics_file(file());
  ASSERT_TRUE(later.ok()) << later.error().message;
  EXPECT_EQ(later->totalOcr, 1u);
  EXPECT_EQ(later->totalCaptures, 2u);
}

TEST_F(Counting, UnreadableFileIsProtectedForTheSession) {
  std::filesystem::create_directories(file().parent_path());
  // Valid JSON, but without the other two totals, so it cannot be read as statistics. The
  // temporary stream is closed at the end of this statement, before anything loads the file.
  std::ofstream(file()) << R"({"totalCaptures":1})";
  PreferenceDocuments docs;
  {
    auto guard = docs.coordinator->lock_settings();
    auto loaded = load_usage_statistics(**guard);
    // Loading still succeeds, with zero counts, so the session can go on; the slot's state is what
    // records that the file was not understood.
    ASSERT_TRUE(loaded.ok());
    EXPECT_EQ(loaded->totalCaptures, 0u);
    EXPECT_EQ((*guard)->usage_statistics.state, PreferencesSlotState::RecoveryRequired);
  }
  EXPECT_EQ(complete_usage_unguarded(docs, UsageCount::Capture, 0).error().message,
            "Preferences load requires explicit recovery");
  std::ifstream in(file());
  // The bytes on disk must be exactly what they were: zero counts written over them would destroy
  // what could still be recovered.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), R"({"totalCaptures":1})");
}

TEST_F(Counting, SettingsPatchWritesBeforeMemoryChanges) {
  PreferenceDocuments docs;
  {
    auto guard = docs.coordinator->lock_settings();
    ASSERT_TRUE(load_startup_settings(**guard).ok());
  }
  // The patch gets its own copy of the settings and returns the changed one, so the same function
  // can be tried twice: once against a blocked file, once against a free one.
  auto set_color = [](Settings s) -> Result<Settings> {
    s.editor.annotationColor = "#00ff00";
    return s;
  };
  std::filesystem::create_directories(root_ / "vexlo/settings.json/blocker");
  EXPECT_FALSE(patch_settings_unguarded(docs, set_color, PersistMode::Write).ok());
  // Unlike a usage count, a settings change that cannot be written is not kept in memory: the
  // colour is still the earlier one.
  EXPECT_EQ(docs.snapshot_settings().editor.annotationColor, "#ff4f70");
  std::filesystem::remove_all(root_ / "vexlo/settings.json");
  ASSERT_TRUE(patch_settings_unguarded(docs, set_color, PersistMode::Write).ok());
  EXPECT_EQ(docs.snapshot_settings().editor.annotationColor, "#00ff00");
  // A patch may itself refuse, and its error reaches the caller unchanged.
  auto refused = patch_settings_unguarded(
      docs, [](Settings) -> Result<Settings> { return make_error("X", "Invalid color"); }, PersistMode::Write);
  EXPECT_EQ(refused.error().message, "Invalid color");
  auto guard = docs.coordinator->lock_settings();
  // Three patches were tried and one succeeded, so the revision is 1: neither the failed write nor
  // the refused patch advances it or leaves the slot dirty.
  EXPECT_EQ((*guard)->settings.revision, 1u);
  EXPECT_FALSE((*guard)->settings.dirty());
}

}  // namespace
}  // namespace vexlo::settings
