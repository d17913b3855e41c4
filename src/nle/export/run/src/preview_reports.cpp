#include "vexlo/nle/export/run/preview_reports.h"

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
  VX_TRY(check_preview_report_size(report));
  VX_ASSIGN_OR_RETURN(fs::UniqueFd dir, fs::create_dirs_and_open(folder));
  const std::string name = "vexlo-preview-" + u128_to_string(nanos) + ".json";
  VX_ASSIGN_OR_RETURN(fs::UniqueFd file, fs::create_new_at(dir.get(), name, 0600));
  VX_TRY(fs::write_all(file.get(), report));
  trim_log_folder(folder, name, kPreviewReportsKept, kPreviewReportsMaxBytes);
  return folder / name;
}

Result<std::filesystem::path> save_preview_report(const std::filesystem::path& folder, std::string_view report) {
  VX_TRY(check_preview_report_size(report));
  VX_ASSIGN_OR_RETURN(unsigned __int128 nanos, unix_nanos(std::chrono::system_clock::now()));
  return save_preview_report_at(folder, report, nanos);
}

}  // namespace vexlo::nle::export_run
