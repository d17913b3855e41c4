#pragma once
// The log of one export job: a JSON-lines file in logs/exports that tells
// how the export started, each change of its state, every child it ran and
// that child's standard error, so a failed export can be understood later.
// Writing it never changes the outcome of the export.
//
// Lock order: a job's progress lock is released before its diagnostics lock
// is taken.

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "vexlo/core/json.h"
#include "vexlo/core/monotonic.h"
#include "vexlo/core/result.h"
#include "vexlo/core/unique_fd.h"
#include "vexlo/jobs/job_record.h"

namespace vexlo::nle::export_run {

using vexlo::jobs::JobLog;

// A working phase repeated within this many whole seconds is not logged again.
inline constexpr std::uint64_t kRepeatedPhaseSeconds = 5;

// The job id with every character other than an ASCII letter, digit or "-"
// replaced by "_", then ".jsonl".
std::string export_log_file_name(std::string_view job_id);

// One line: {"data":..,"event":..,"timeUtc":..} compact, keys ascending, LF.
Status write_diagnostics_line(int fd, std::string_view kind, const json::Value& data);

class ExportDiagnostics {
 public:
  explicit ExportDiagnostics(std::function<MonotonicTime()> clock = monotonic_now) : clock_(std::move(clock)) {}

  // The publish step of an export job: opens the log on first use (writing
  // "export-start") and writes "job-state" unless the same working phase was
  // logged less than 5 s ago. Terminal phases are flushed to the disk.
  // Returns the failure's text; the caller reports it.
  std::optional<std::string> record_export_job_state(const std::filesystem::path& exports_folder,
                                                     std::string_view job_id, std::string_view phase,
                                                     const json::Value& progress);
  // Records of other kinds; dropped when the log is not open or has failed.
  void write_export_diagnostics_record(std::string_view kind, const json::Value& data);
  void log_process_stderr_line(std::string_view line);

  bool failed() const;
  bool is_open() const;

 private:
  std::function<MonotonicTime()> clock_;
  mutable std::mutex mu_;
  fs::UniqueFd file_;
  std::string last_phase_;
  std::optional<MonotonicTime> last_record_;
  bool failed_ = false;
};

// Reports one of the log's failure messages on the diagnostics event log
// and the program's standard error.
void report_export_diagnostics_failure(std::string_view message);

// The log an export job is registered with: its publications go to
// logs/exports of the program's log folder, and so do the records and the
// standard error of the children it runs.
std::shared_ptr<JobLog> make_export_job_log();

}  // namespace vexlo::nle::export_run
