/*
 * Keeps running totals and per-day counts of captures, recognitions and recordings, and moves them
 * to and from JSON. Days are keyed by local date in the form "2024-03-10", whose text order is
 * also date order; pruning and the daily rows both depend on that one form. Counting goes through
 * apply_usage_count, which also drops old days, and the summary is computed from the same state on
 * request. No function here takes a lock, and counting does not save: writing the file is a
 * separate call.
 */
#include "vexlo/settings/usage_statistics.h"

#include <cstdio>
#include <ctime>
#include <limits>

#include "vexlo/core/app_paths.h"
#include "vexlo/core/bounded_read.h"
#include "vexlo/core/io_error.h"
#include "record_fields.h"

namespace vexlo::settings {
namespace {

// Stays at the maximum instead of wrapping round to a small number. The test subtracts from the
// maximum because a + b might already have wrapped; with b = 1 only a count already at the maximum
// is held there.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// The local date `days_back` calendar days before `now`. Stepping by noon
// keeps daylight-saving shifts from skipping or repeating a day.
std::string day_key_days_back(std::chrono::system_clock::time_point now, int days_back) {
  std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&t, &local);
  // The day may drop to zero or below, and mktime carries it into earlier months: 3 March less 34
  // days gives day -31, which in a common year becomes 28 January.
  local.tm_mday -= days_back;
  local.tm_hour = 12;
  local.tm_min = local.tm_sec = 0;
  // Lets mktime work out daylight saving for the shifted date instead of carrying over the setting
  // of today.
  local.tm_isdst = -1;
  std::time_t shifted = std::mktime(&local);
  std::tm day{};
  localtime_r(&shifted, &day);
  char buf[16];
  std::strftime(buf, sizeof(buf), "%Y-%m-%d", &day);
  return buf;
}

std::chrono::year_month_day local_calendar_day(std::chrono::system_clock::time_point now) {
  std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&t, &local);
  // tm_year counts from 1900 and tm_mon from 0, so 124 and 1 stand for February 2024.
  return std::chrono::year_month_day{std::chrono::year(local.tm_year + 1900), std::chrono::month(local.tm_mon + 1),
                                     std::chrono::day(local.tm_mday)};
}

}  // namespace

namespace {

// A missing count is an error, not a zero, so a damaged entry is not taken for a day without
// activity.
constexpr auto kDailyFields = [](auto& d, auto&& field) {
  field("captures", d.captures, Absent::Fails);
  field("ocr", d.ocr, Absent::Fails);
  field("videos", d.videos, Absent::Fails);
};

constexpr auto kUsageFields = [](auto& s, auto&& field) {
  field("totalCaptures", s.totalCaptures, Absent::Fails);
  field("totalOcr", s.totalOcr, Absent::Fails);
  field("totalVideoDurationMs", s.totalVideoDurationMs, Absent::Fails);
  // The one member that may be missing; the state then keeps its empty map.
  field("daily", s.daily);
};

}  // namespace

// Needs no reset first, since all three counts must be present for the read to succeed.
Status read_json(const json::Node& n, DailyUsageStatistics& d) {
  return read_record("DailyUsageStatistics", n, d, kDailyFields);
}

Status read_json(const json::Node& n, UsageStatisticsState& s) {
  s = UsageStatisticsState{};
  return read_record("UsageStatisticsState", n, s, kUsageFields);
}

// A day's counts, inside the state's "daily" map.
static void write_json(const DailyUsageStatistics& d, json::Writer& w) { write_record(d, w, kDailyFields); }

std::string write_usage_statistics_state_json(const UsageStatisticsState& s) {
  json::Writer w(true);
  write_record(s, w, kUsageFields);
  return w.take();
}

std::string write_usage_statistics_summary_json(const UsageStatisticsSummary& s) {
  json::Writer w;
  w.begin_object()
      .member("totalCaptures", s.totalCaptures)
      .member("totalOcr", s.totalOcr)
      .member("totalVideoDurationMs", s.totalVideoDurationMs)
      .member("todayActions", s.todayActions);
  w.key("days").begin_array();
  for (const UsageDaySummary& d : s.days) {
    w.begin_object()
        .member("date", d.date)
        .member("captures", d.captures)
        .member("ocr", d.ocr)
        .member("videos", d.videos)
        .member("total", d.total)
        .end_object();
  }
  w.end_array().end_object();
  return w.take();
}

Result<std::filesystem::path> usage_statistics_path() {
  VX_ASSIGN_OR_RETURN(std::filesystem::path dir, roaming_app_data_dir());
  return dir / "usage-statistics.json";
}

Result<UsageStatisticsState> read_usage_statistics_file(const Result<std::filesystem::path>& path) {
  return read_store_file<UsageStatisticsState>(path, kUsageStatisticsFileLimit);
}

Status persist_usage_statistics_file(const std::filesystem::path& target, const UsageStatisticsState& state) {
  return durable_write_file(target, write_usage_statistics_state_json(state));
}

std::string local_day_key(std::chrono::system_clock::time_point when) { return day_key_days_back(when, 0); }

// Creates a zeroed entry on the first use of a day. The reference lasts only as long as that entry
// stays in the map.
DailyUsageStatistics& today_usage_entry(UsageStatisticsState& state, std::chrono::system_clock::time_point now) {
  return state.daily[local_day_key(now)];
}

void prune_daily_usage(UsageStatisticsState& state, std::chrono::system_clock::time_point now) {
  // The cutoff day itself stays, which leaves today and the 34 days before it. On 2024-03-10 the
  // cutoff is "2024-02-05", so "2024-02-04" and anything earlier goes.
  const std::string cutoff = day_key_days_back(now, 34);
  state.daily.erase(state.daily.begin(), state.daily.lower_bound(cutoff));
}

std::vector<UsageDaySummary> usage_daily_rows(std::chrono::year_month_day today,
                                              const std::map<std::string, DailyUsageStatistics>& daily, int from, int to) {
  std::vector<UsageDaySummary> rows;
  // Here k is the number of days before today, over a range that includes from and excludes to.
  // With 0 and 7 it runs from 6 down to 0, giving seven rows, oldest first and today last.
  for (int k = to - 1; k >= from; --k) {
    const std::chrono::year_month_day day{std::chrono::sys_days(today) - std::chrono::days(k)};
    char key[16];
    // Must give exactly the form of day_key_days_back, zero padding included, or the lookup below
    // would miss stored days.
    std::snprintf(key, sizeof key, "%04d-%02u-%02u", static_cast<int>(day.year()), static_cast<unsigned>(day.month()),
                  static_cast<unsigned>(day.day()));
    UsageDaySummary row;
    row.date = key;
    // Days without an entry still get a row, with the counts a new row starts with, so the list
    // has no gaps.
    if (auto it = daily.find(row.date); it != daily.end()) {
      row.captures = it->second.captures;
      row.ocr = it->second.ocr;
      row.videos = it->second.videos;
    }
    row.total = saturating_add(saturating_add(row.captures, row.ocr), row.videos);
    rows.push_back(std::move(row));
  }
  return rows;
}

UsageStatisticsSummary usage_statistics_summary(const UsageStatisticsState& state,
                                                std::chrono::system_clock::time_point now) {
  UsageStatisticsSummary summary;
  summary.totalCaptures = state.totalCaptures;
  summary.totalOcr = state.totalOcr;
  summary.totalVideoDurationMs = state.totalVideoDurationMs;
  summary.days = usage_daily_rows(local_calendar_day(now), state.daily, 0, 7);
  // The last row is today because the range starts at 0, and the fixed range keeps the list from
  // being empty.
  summary.todayActions = summary.days.back().total;
  return summary;
}

void apply_usage_count(UsageStatisticsState& state, UsageCount count, std::uint64_t duration_ms,
                       std::chrono::system_clock::time_point now) {
  switch (count) {
    case UsageCount::Capture:
      state.totalCaptures = saturating_add(state.totalCaptures, 1);
      // Both calls are given the same now and so reach the same entry, even if midnight passes in
      // between.
      today_usage_entry(state, now).captures = saturating_add(today_usage_entry(state, now).captures, 1);
      break;
    case UsageCount::Recognition:
      state.totalOcr = saturating_add(state.totalOcr, 1);
      today_usage_entry(state, now).ocr = saturating_add(today_usage_entry(state, now).ocr, 1);
      break;
    case UsageCount::Recording:
      state.totalVideoDurationMs = saturating_add(state.totalVideoDurationMs, duration_ms);
      today_usage_entry(state, now).videos = saturating_add(today_usage_entry(state, now).videos, 1);
      break;
  }
  // Runs after each count, so the map is trimmed whenever it may have grown; the entry just
  // counted is today's and stays.
  prune_daily_usage(state, now);
}

Result<UsageStatisticsState> preferences_usage_startup(PreferencesState& held,
                                                       Result<UsageStatisticsState> read) {
  PreferencesSlot& slot = held.usage_statistics;
  // Startup may settle this slot only once; a second call would overwrite the state and revision
  // of a slot already in use.
  if (slot.state != PreferencesSlotState::Unloaded || slot.revision != 0 || slot.persisted_revision)
    return make_error(kPreferencesError, "Preferences startup already initialized");
  if (read.ok()) {
    VX_TRY(mark_preferences_slot_clean(held, PreferencesSlotId::UsageStatistics));
    return std::move(read).value();
  }
  // No file yet is the normal first start: the statistics begin empty and the slot is provisional,
  // not in need of recovery.
  if (is_store_file_missing(read.error())) {
    slot.state = PreferencesSlotState::Provisional;
    return UsageStatisticsState{};
  }
  // Any other read failure still returns empty statistics as a success. The slot state is what
  // tells them from real zeros, and start_settings_state turns it into recovery_required.
  slot.state = PreferencesSlotState::RecoveryRequired;
  slot.persisted_revision.reset();
  const std::string& text = read.error().message;
  slot.pending_error = text.empty() ? std::string("Preferences load blocked") : text;
  held.usage_recovery = store_read_recovery(read.error());
  return UsageStatisticsState{};
}

// A failed path lookup is handed on inside its Result instead of returning early, so
// preferences_usage_startup decides what it means for the slot.
Result<UsageStatisticsState> load_usage_statistics(PreferencesState& held) {
  return preferences_usage_startup(held, read_usage_statistics_file(usage_statistics_path()));
}

}  // namespace vexlo::settings
