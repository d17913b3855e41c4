#pragma once
// Tracking series: one file per asset and kind under analysis/tracking of a
// project package, "VEXLOTRK", version 1 and a header length (all
// little-endian) ahead of the pages' own header JSON and body, which pass
// through unchanged.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "vexlo/core/result.h"
#include "vexlo/update_safety/update_safety.h"

namespace vexlo::nle::tracking {

inline constexpr std::uint64_t kTrackingSeriesLimit = 1024ull * 1024 * 1024;
inline constexpr std::uint32_t kTrackingHeaderLimit = 4u * 1024 * 1024;
inline constexpr std::size_t kTrackingFrameBytes = 16;

struct TrackingSeriesEntry {
  std::string asset_id;
  std::string kind;
  std::uint64_t byte_length = 0;
  std::uint64_t modified_time_ms = 0;
};

// The header length L of a whole frame: "Tracking series is not a Vexlo
// tracking file" (short, magic, version) or "Tracking series header is
// invalid" (L 0, over 4 MiB or past the data).
Result<std::uint32_t> parse_tracking_series_header(std::string_view bytes);

// The plain files named <assetId>.<kind>.vxtrk, by asset id then kind as
// bytes; anything else is passed over. Never fails (no folder: none).
std::vector<TrackingSeriesEntry> list_tracking_series_files(const std::filesystem::path& root);
// The JSON array of the listing, keys in the record's order.
std::string tracking_series_list_json(const std::vector<TrackingSeriesEntry>& entries);

// The series bytes (whole, or frame and header only); empty when there is
// no series.
Result<std::string> load_tracking_series(const std::filesystem::path& series_path, bool header_only);

// Writes a checked series durably under an update lease. The folders are
// made inside the package without following links, so a linked "analysis"
// can never make one elsewhere.
Result<void> store_tracking_series(const update_safety::UpdateSafety& safety,
                                                const std::filesystem::path& root,
                                                const std::filesystem::path& series_path, std::string_view bytes);

}  // namespace vexlo::nle::tracking
