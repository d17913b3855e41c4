#pragma once
// Counts of what the user does (screenshots, recognitions, recordings) per
// local calendar day and in total, kept in usage-statistics.json beside the
// settings and written through the same preferences coordinator.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "vexlo/core/json.h"
#include "vexlo/settings/preferences.h"

namespace vexlo::settings {

struct DailyUsageStatistics {
  std::uint64_t captures = 0;
  std::uint64_t ocr = 0;
  std::uint64_t videos = 0;
  bool operator==(const DailyUsageStatistics&) const = default;
};

struct UsageStatisticsState {
  std::uint64_t totalCaptures = 0;
  std::uint64_t totalOcr = 0;
  std::uint64_t totalVideoDurationMs = 0;
  std::map<std::string, DailyUsageStatistics> daily;  // byte order of the day keys
  bool operator==(const UsageStatisticsState&) const = default;
};

struct UsageDaySummary {
  std::string date;
  std::uint64_t captures = 0, ocr = 0, videos = 0, total = 0;
};

struct UsageStatisticsSummary {
  std::uint64_t totalCaptures = 0, totalOcr = 0, totalVideoDurationMs = 0, todayActions = 0;
  std::vector<UsageDaySummary> days;  // seven, oldest first, ending today
};

// The usage file is small; a file this large is not ours.
inline constexpr std::uint64_t kUsageStatisticsFileLimit = 4 * 1024 * 1024;

Status read_json(const json::Node& n, DailyUsageStatistics& out);
Status read_json(const json::Node& n, UsageStatisticsState& out);
std::string write_usage_statistics_state_json(const UsageStatisticsState& state);
std::string write_usage_statistics_summary_json(const UsageStatisticsSummary& summary);

Result<std::filesystem::path> usage_statistics_path();
Result<UsageStatisticsState> read_usage_statistics_file(const Result<std::filesystem::path>& path);
Status persist_usage_statistics_file(const std::filesystem::path& target, const UsageStatisticsState& state);

// The local calendar day of `when`, "%Y-%m-%d".
std::string local_day_key(std::chrono::system_clock::time_point when);

DailyUsageStatistics& today_usage_entry(UsageStatisticsState& state, std::chrono::system_clock::time_point now);
// Keeps today and the 34 days before it, and any key that sorts after the cut-off.
void prune_daily_usage(UsageStatisticsState& state, std::chrono::system_clock::time_point now);
// One row per day offset k in [from, to), oldest first: the day `today`
// minus k calendar days, its counts (zeros when absent) and their
// saturating sum.
std::vector<UsageDaySummary> usage_daily_rows(std::chrono::year_month_day today,
                                              const std::map<std::string, DailyUsageStatistics>& daily, int from, int to);
UsageStatisticsSummary usage_statistics_summary(const UsageStatisticsState& state,
                                                std::chrono::system_clock::time_point now);

enum class UsageCount { Capture, Recognition, Recording };
// Applies one count to the state (saturating), then prunes old days.
void apply_usage_count(UsageStatisticsState& state, UsageCount count, std::uint64_t duration_ms,
                       std::chrono::system_clock::time_point now);

// The start-up step of the usage slot (with the settings lock held).
Result<UsageStatisticsState> preferences_usage_startup(PreferencesState& held,
                                                       Result<UsageStatisticsState> read);
Result<UsageStatisticsState> load_usage_statistics(PreferencesState& held);

}  // namespace vexlo::settings
