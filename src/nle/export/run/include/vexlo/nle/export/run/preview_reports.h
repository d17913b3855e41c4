#pragma once
// The editor page's preview diagnostics: the report text as the page sent it,
// stored as a new file "vexlo-preview-<ns>.json" in logs/preview. Nothing in
// the program reads these files again.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "vexlo/core/result.h"

namespace vexlo::nle::export_run {

inline constexpr std::size_t kPreviewReportLimit = 20'971'520;
inline constexpr const char* kPreviewReportTooLarge = "Diagnostic report exceeds 20 MiB";
// The preview folder's bound, kept after each new report: the newest few,
// and no more bytes than three of the largest reports. A page may save as
// often as it likes; the folder stays this size.
inline constexpr std::size_t kPreviewReportsKept = 12;
inline constexpr std::uint64_t kPreviewReportsMaxBytes = 3ull * kPreviewReportLimit;

// Refuses a report over the limit before anything is touched.
Status check_preview_report_size(std::string_view report);

// Creates the folder, then the file exclusively under the name of `nanos`
// (the clock's nanoseconds since 1970): a name that exists fails and nothing
// is overwritten. A write that fails leaves the partial file. The oldest
// reports beyond the folder's bound (above) are removed once the new one exists.
Result<std::filesystem::path> save_preview_report_at(const std::filesystem::path& folder, std::string_view report,
                                                     unsigned __int128 nanos);
// The same, named after the system clock now.
Result<std::filesystem::path> save_preview_report(const std::filesystem::path& folder, std::string_view report);

// The report `path` names when it is one of ours: a regular file named as
// above that sits directly in `folder`. Anything else (another file, a link,
// a name that climbs out) is refused, so the page can show only a report in
// its folder, never an arbitrary file.
Result<std::filesystem::path> saved_preview_report(const std::filesystem::path& folder, const std::string& path);

}  // namespace vexlo::nle::export_run
