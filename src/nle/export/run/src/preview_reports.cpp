/*
 * Writes preview reports into a folder under timestamped names, and turns a path given later back
 * into one of those reports. Saving bounds the report's size, creates the file and then trims the
 * folder. Lookup accepts only the name pattern that saving produces, directly inside that same
 * folder.
 */
#include "vexlo/nle/export/run/preview_reports.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <chrono>

#include "vexlo/core/file_at.h"
#include "vexlo/core/time_format.h"
#include "vexlo/nle/resources/log_folders.h"

namespace vexlo::nle::export_run {

using vexlo::nle::resources::trim_log_folder;

Status check_preview_report_size(std::string_view report) {
  if (report.size() > kPreviewReportLimit) return make_error("NLE_PREVIEW_REPORT_SIZE", kPreviewReportTooLarge);
  return {};
}

Result<std::filesystem::path> save_preview_report_at(const std::filesystem::path& folder, std::string_view report,
                                                     unsigned __int128 nanos) {
  // Checked here too, since this function can be called without the wrapper below; an oversized
  // report creates no folder.
  VX_TRY(check_preview_report_size(report));
  VX_ASSIGN_OR_RETURN(fs::UniqueFd dir, fs::create_dirs_and_open(folder));
  const std::string name = "vexlo-preview-" + u128_to_string(nanos) + ".json";
  VX_ASSIGN_OR_RETURN(fs::UniqueFd file, fs::create_new_at(dir.get(), name, 0600));
  VX_TRY(fs::write_all(file.get(), report));
  // Trimmed only after the write succeeded, so a failed save removes no older report.
  trim_log_folder(folder, name, kPreviewReportsKept, kPreviewReportsMaxBytes);
  return folder / name;
}

Result<std::filesystem::path> save_preview_report(const std::filesystem::path& folder, std::string_view report) {
  VX_TRY(check_preview_report_size(report));
  VX_ASSIGN_OR_RETURN(unsigned __int128 nanos, unix_nanos(std::chrono::system_clock::now()));
  return save_preview_report_at(folder, report, nanos);
}

namespace {

bool report_name(const std::string& name) {
  const std::string head = "vexlo-preview-";
  const std::string tail = ".json";
  // The head has 14 characters and the tail 5, so a name of 19 has no digits and is refused;
  // all_of would accept the empty range.
  if (name.size() <= head.size() + tail.size() || !name.starts_with(head) || !name.ends_with(tail)) return false;
  const auto digits = std::string_view(name).substr(head.size(), name.size() - head.size() - tail.size());
  return std::all_of(digits.begin(), digits.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

}  // namespace

Result<std::filesystem::path> saved_preview_report(const std::filesystem::path& folder, const std::string& path) {
  const std::filesystem::path file(path);
  if (!file.is_absolute() || !report_name(file.filename().string()))
    return make_error("NLE_PREVIEW_REPORT_PATH", "Not a preview report: " + path);
  std::error_code ec;
  const auto parent = std::filesystem::canonical(file.parent_path(), ec);
  // The second canonical call is skipped after a failure, because its success would clear the
  // first error from ec.
  const auto own = ec ? std::filesystem::path() : std::filesystem::canonical(folder, ec);
  if (ec || parent != own) return make_error("NLE_PREVIEW_REPORT_PATH", "Not in the preview reports folder: " + path);
  struct stat st {};
  // Only the parent was resolved above, so a symlink as the last component is still visible to
  // lstat and is refused as not a regular file.
  if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return make_error("NLE_PREVIEW_REPORT_MISSING", "The preview report is no longer there: " + path);
  return own / file.filename();
}

}  // namespace vexlo::nle::export_run
