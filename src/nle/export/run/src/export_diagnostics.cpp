/*
 * Keeps a JSON Lines log of an export job, one object per line with its event, UTC time and data.
 * The first job state creates the file and writes a start record; child stderr lines and other
 * records are dropped until then. One mutex guards the file, the failure flag and the last
 * recorded phase. ExportJobLog connects this to the job system and reports failures without
 * passing them on.
 */
#include "vexlo/nle/export/run/export_diagnostics.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>

#include "vexlo/core/file_at.h"
#include "vexlo/core/io_error.h"
#include "vexlo/core/time_format.h"
#include "vexlo/nle/resources/log_folders.h"
#include "vexlo/runtime/diagnostics.h"

#ifndef VEXLO_APP_VERSION
#define VEXLO_APP_VERSION "0.0.0"
#endif

namespace vexlo::nle::export_run {

using vexlo::jobs::JobLog;
using vexlo::jobs::JobProgress;
using vexlo::nle::resources::app_log_dir;
using vexlo::nle::resources::trim_log_folder;

namespace {

// These phases skip the repeat limit and are synced to disk, so the end of a job is recorded even
// right after another record.
bool is_terminal(std::string_view phase) { return phase == "failed" || phase == "completed" || phase == "cancelled"; }

json::Value job_state_data(std::string_view previous, const json::Value& progress) {
  return json::Value{{"previousPhase", previous}, {"job", progress}};
}

Result<fs::UniqueFd> open_log(const std::filesystem::path& folder, const std::string& name) {
  VX_ASSIGN_OR_RETURN(fs::UniqueFd dir, fs::create_dirs_and_open(folder));
  VX_ASSIGN_OR_RETURN(fs::UniqueFd file, fs::create_new_at(dir.get(), name, 0600));
  trim_log_folder(folder, name);
  return file;
}

}  // namespace

// Replaces whatever is not an ASCII letter, digit or hyphen, so an id cannot add a path separator:
// "job:7/a" becomes "job_7_a.jsonl".
std::string export_log_file_name(std::string_view job_id) {
  std::string name;
  for (char c : job_id) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    name += plain ? c : '_';
  }
  return name + ".jsonl";
}

// JSON escapes line breaks inside strings, so the newline added here is the only one and a record
// stays on one line.
Status write_diagnostics_line(int fd, std::string_view kind, const json::Value& data) {
  const json::Value record{{"data", data},
                           {"event", kind},
                           {"timeUtc", format_rfc3339_utc(std::chrono::system_clock::now())}};
  return fs::write_all(fd, json::to_compact(record) + "\n");
}

// Returns error text for the caller to report. nullopt means the state was written, was skipped as
// a repeat, or came after logging had been given up.
std::optional<std::string> ExportDiagnostics::record_export_job_state(const std::filesystem::path& exports_folder,
                                                                      std::string_view job_id, std::string_view phase,
                                                                      const json::Value& progress) {
  std::lock_guard lock(mu_);
  if (failed_) return std::nullopt;
  if (!file_.valid()) {
    auto opened = open_log(exports_folder, export_log_file_name(job_id));
    if (!opened.ok()) {
      failed_ = true;
      return opened.error().message;
    }
    const json::Value start{{"appVersion", VEXLO_APP_VERSION}, {"processId", ::getpid()}, {"job", progress}};
    // The file is kept in file_ only once this record is written, so a log that is open begins
    // with its start record.
    if (Status wrote = write_diagnostics_line(opened->get(), "export-start", start); !wrote.ok()) {
      failed_ = true;
      return wrote.error().message;
    }
    file_ = std::move(*opened);
  }
  const MonotonicTime now = clock_();
  // Drops a phase repeated too soon. The time is cut to whole seconds: if the limit were 5, a
  // repeat after 4.9 seconds counts as 4 and is dropped, while one after 5.0 is written.
  if (!is_terminal(phase) && phase == last_phase_ && last_record_ &&
      std::chrono::duration_cast<std::chrono::seconds>(now - *last_record_).count() <
          static_cast<std::int64_t>(kRepeatedPhaseSeconds))
    return std::nullopt;
  Status wrote = write_diagnostics_line(file_.get(), "job-state", job_state_data(last_phase_, progress));
  if (wrote.ok() && is_terminal(phase)) wrote = fs::sync_fd(file_.get());
  // A failed state record is tried again at the next publication.
  if (!wrote.ok()) return wrote.error().message;
  // Moved on only after success; otherwise the retry would look like a repeat and be dropped.
  // Until here last_phase_ still holds the previous phase, which the record above needs.
  last_phase_ = std::string(phase);
  last_record_ = now;
  return std::nullopt;
}

void ExportDiagnostics::write_export_diagnostics_record(std::string_view kind, const json::Value& data) {
  std::lock_guard lock(mu_);
  if (failed_ || !file_.valid()) return;
  if (Status wrote = write_diagnostics_line(file_.get(), kind, data); !wrote.ok()) {
    // Unlike a failed state record, a failure here ends logging for good, so it is reported once
    // and not for every later line.
    failed_ = true;
    report_export_diagnostics_failure("Could not write export diagnostics: " + wrote.error().message);
  }
}

void ExportDiagnostics::log_process_stderr_line(std::string_view line) {
  write_export_diagnostics_record("process-stderr", json::Value{{"line", line}});
}

bool ExportDiagnostics::failed() const {
  std::lock_guard lock(mu_);
  return failed_;
}

bool ExportDiagnostics::is_open() const {
  std::lock_guard lock(mu_);
  return file_.valid();
}

void report_export_diagnostics_failure(std::string_view message) {
  runtime::record_native_stderr_line(message);
  // The explicit length is needed because a string_view need not end in a null character.
  std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
}

namespace {

// Holds one ExportDiagnostics, so each instance writes one file, named after the first job id it
// records.
class ExportJobLog final : public JobLog {
 public:
  // The export's log never changes the outcome of the export: a failure is
  // reported and the publication goes on.
  void record_publication(const JobProgress& progress, const json::Value& value) override {
    auto logs = app_log_dir();
    if (!logs.ok()) {
      report_export_diagnostics_failure("Could not resolve export log directory: " + logs.error().message);
      return;
    }
    if (auto error = log_.record_export_job_state(*logs / "exports", progress.job_id, progress.phase, value))
      report_export_diagnostics_failure("Could not save export diagnostics for " + progress.job_id + ": " + *error);
  }
  void write_record(std::string_view kind, const json::Value& data) override {
    log_.write_export_diagnostics_record(kind, data);
  }
  void log_child_line(std::string_view line) override { log_.log_process_stderr_line(line); }

 private:
  ExportDiagnostics log_;
};

}  // namespace

std::shared_ptr<JobLog> make_export_job_log() { return std::make_shared<ExportJobLog>(); }

}  // namespace vexlo::nle::export_run
