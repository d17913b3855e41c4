// The export diagnostics log: state records, repeats, flushes, failures and
// other records; and the log an export job is registered with, written by
// the job registry's publications.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "../../core/tool_run.h"
#include "../../nle_jobs/recording_host.h"
#include "vexlo/jobs/job_registry.h"
#include "vexlo/nle/export/run/export_diagnostics.h"

namespace vexlo::nle {

using vexlo::jobs::JobLog;
using vexlo::jobs::BackgroundJob;
using vexlo::jobs::JobRegistry;
using vexlo::jobs::update_nle_job_progress;
using vexlo::nle::export_run::ExportDiagnostics;
using vexlo::nle::export_run::export_log_file_name;
using vexlo::nle::export_run::make_export_job_log;

namespace {

namespace stdfs = std::filesystem;
using testing::scratch_dir;
using testing::slurp;
using testing::spit;

// Each record is one line of JSON. std::getline takes the newline off, so a file that ends in one
// gives no empty last entry and the size of the result is the number of records written.
std::vector<json::Value> log_lines(const stdfs::path& file) {
  std::vector<json::Value> lines;
  std::istringstream in(slurp(file));
  for (std::string line; std::getline(in, line);) lines.push_back(json::Value::parse(line));
  return lines;
}

// The log reads its time from now through the lambda, so time stands still until advance moves it
// and the pace of repeats is tested without waiting. file is built from folder, so folder must
// stay declared before it.
struct ExportLog : ::testing::Test {
  MonotonicTime now = monotonic_now();
  ExportDiagnostics log{[this] { return now; }};
  stdfs::path folder = scratch_dir("exports") / "logs" / "exports";
  stdfs::path file = folder / "job-7.jsonl";
  // Gives the error's text when this call fails to open the log, and nullopt otherwise, which
  // includes a repeat that was left out.
  std::optional<std::string> publish(const char* phase) {
    return log.record_export_job_state(folder, "job-7", phase, json::Value{{"jobId", "job-7"}, {"phase", phase}});
  }
  void advance(int seconds) { now += std::chrono::seconds(seconds); }
};

TEST_F(ExportLog, FirstPublicationWritesStartAndState) {
  // The fixture only names logs/exports and does not make it, so the first publication has to
  // create the folders as well as the file.
  EXPECT_EQ(publish("queued"), std::nullopt);
  const auto lines = log_lines(file);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0]["event"], "export-start");
  EXPECT_EQ(lines[0]["data"]["job"]["phase"], "queued");
  EXPECT_TRUE(lines[0]["data"]["appVersion"].is_string());
  EXPECT_EQ(lines[0]["data"]["processId"], ::getpid());
  EXPECT_EQ(lines[1]["event"], "job-state");
  // No phase came before the first one; the key is still written, with an empty string.
  EXPECT_EQ(lines[1]["data"]["previousPhase"], "");
  // Keys ascending, time with an explicit offset.
  const std::string first = slurp(file).substr(0, slurp(file).find('\n'));
  // The keys sort as data, event, time: data opens the line, and the time's offset stands right
  // before the closing brace.
  EXPECT_TRUE(first.starts_with("{\"data\":{\"appVersion\":")) << first;
  EXPECT_NE(first.find("+00:00\"}"), std::string::npos) << first;
}

// On the test's clock: 0 s writes export-start and job-state (2 lines), 2 s writes nothing, 6 s
// writes the third. The clock then stands still, yet validating and both completed records are
// written, which makes 6.
TEST_F(ExportLog, RepeatedWorkingPhaseAtMostEveryFiveSeconds) {
  publish("running");
  advance(2);
  publish("running");
  EXPECT_EQ(log_lines(file).size(), 2u);
  advance(4);  // 6 s after the last record
  publish("running");
  auto lines = log_lines(file);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[2]["data"]["previousPhase"], "running");
  publish("validating");  // a new phase at once
  for (int i = 0; i < 2; ++i) publish("completed");  // terminal phases every time
  lines = log_lines(file);
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[3]["data"]["previousPhase"], "running");
  EXPECT_EQ(lines[4]["data"]["job"]["phase"], "completed");
  EXPECT_EQ(lines[5]["data"]["previousPhase"], "completed");
}

TEST_F(ExportLog, OtherRecordsFollowTheStateRecords) {
  log.log_process_stderr_line("dropped: the log is not open yet");
  publish("running");
  log.write_export_diagnostics_record("process-start", json::Value{{"processId", 12}, {"timeoutSeconds", 180}});
  log.log_process_stderr_line("frame=1");
  const auto lines = log_lines(file);
  // The four are export-start, job-state, process-start and the line frame=1. The line sent before
  // the first publication is lost for good; it is not kept back until the log opens.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[2]["event"], "process-start");
  EXPECT_EQ(lines[3]["data"], (json::Value{{"line", "frame=1"}}));
}

TEST_F(ExportLog, ALogThatCannotOpenStaysQuiet) {
  stdfs::create_directories(folder.parent_path());
  // A plain file at the folder's path makes creating the folder fail whatever rights the test runs
  // with.
  spit(folder, "a file where the folder should be");
  const auto error = publish("queued");
  ASSERT_TRUE(error);
  EXPECT_FALSE(error->empty());
  EXPECT_TRUE(log.failed());
  EXPECT_EQ(publish("running"), std::nullopt);  // nothing more is tried
  log.log_process_stderr_line("dropped");
  EXPECT_FALSE(log.is_open());
}

TEST_F(ExportLog, AnExistingFileOfTheSameNameIsNotReused) {
  stdfs::create_directories(folder);
  spit(file, "earlier\n");
  // The publication reports an error, and the earlier content is neither cut off nor added to.
  EXPECT_TRUE(publish("queued"));
  EXPECT_EQ(slurp(file), "earlier\n");
}

TEST(ExportLogNames, UnsafeCharactersBecomeUnderscores) {
  EXPECT_EQ(export_log_file_name("export-12"), "export-12.jsonl");
  // The slash, dot, colon and space each become one underscore. The last letter is two bytes in
  // UTF-8 and becomes two, so three follow the d.
  EXPECT_EQ(export_log_file_name("a/b.c:d é"), "a_b_c_d___.jsonl");
}

// An export job registered with the export's log, its log in the program's
// log folder (XDG_DATA_HOME/vexlo/logs/exports).
struct ExportJobLogs : ::testing::Test {
  // data is a member and is already set when the body runs. The old value is copied before setenv
  // replaces it, since the pointer from getenv may not outlast that call.
  ExportJobLogs() : app(host) {
    if (const char* kept = std::getenv("XDG_DATA_HOME")) previous = kept;
    ::setenv("XDG_DATA_HOME", data.c_str(), 1);
  }
  // The environment belongs to the whole process, so later tests would see this folder. A variable
  // that was not set before is removed again, not left empty.
  ~ExportJobLogs() override {
    if (previous) ::setenv("XDG_DATA_HOME", previous->c_str(), 1);
    else ::unsetenv("XDG_DATA_HOME");
  }
  std::shared_ptr<BackgroundJob> add(std::string_view kind, std::shared_ptr<JobLog> log) {
    auto job = state->register_nle_job(kind, 10, "ffmpeg", std::move(log));
    // An ASSERT macro cannot be used in a function that returns a value, so a failed registration
    // is recorded here and null is returned.
    EXPECT_TRUE(job.ok());
    return job.ok() ? job.value() : nullptr;
  }
  stdfs::path data = scratch_dir("export-job-logs");
  stdfs::path folder = data / "vexlo" / "logs" / "exports";
  std::optional<std::string> previous;
  // app is built on host, so host must be declared first: it is then made before app and destroyed
  // after it.
  testing::RecordingHost host;
  commands::App app;
  std::shared_ptr<JobRegistry> state = std::make_shared<JobRegistry>();
};

// The page is told of an export's state only once the export's own log
// holds it: what the page then shows (or opens) is never behind the event.
TEST_F(ExportJobLogs, AnExportsLogHoldsEachStateBeforeThePageIsTold) {
  auto job = add("export", make_export_job_log());
  const stdfs::path log = folder / export_log_file_name(job->snapshot().job_id);
  std::vector<std::string> seen;
  // The hook opens the file anew by its path at the moment of the event, so it sees only what has
  // really been written out. A record still waiting in the writer's buffer would be missing from
  // the text.
  host.before_keeping = [&](const std::string&) {
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    seen.push_back(text.str());
  };
  update_nle_job_progress(app, *job, "running", 1, std::nullopt);
  update_nle_job_progress(app, *job, "failed", 1, "encoder gone");
  // host outlives this test's body, while the hook refers to the locals seen and log; it is
  // cleared before they go.
  host.before_keeping = nullptr;
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_NE(seen[0].find("\"phase\":\"running\""), std::string::npos) << seen[0];
  EXPECT_NE(seen[1].find("encoder gone"), std::string::npos) << seen[1];
}

// Only the job registered with the export's log keeps one; its children's
// records and standard error are written in it too.
TEST_F(ExportJobLogs, OnlyTheExportsJobKeepsALog) {
  auto proxy = add("proxy", nullptr);
  auto exporting = add("export", make_export_job_log());
  update_nle_job_progress(app, *proxy, "running", 1, std::nullopt);
  update_nle_job_progress(app, *exporting, "running", 1, std::nullopt);
  exporting->write_log_record("process-start", json::Value{{"processId", 12}});
  exporting->log_child_line("frame=1");
  update_nle_job_progress(app, *exporting, "failed", 1, std::string("boom"));
  // Both jobs have published by now, so a single file in the folder shows that the proxy job,
  // registered with a null log, wrote none.
  ASSERT_EQ(std::distance(stdfs::directory_iterator(folder), stdfs::directory_iterator()), 1);
  const std::string id = exporting->snapshot().job_id;
  const std::vector<json::Value> lines = log_lines(folder / (id + ".jsonl"));
  // In order: export-start, the running state, process-start, the child's line and the failed
  // state.
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0]["event"], "export-start");
  EXPECT_EQ(lines[2]["event"], "process-start");
  EXPECT_EQ(lines[3]["data"]["line"], "frame=1");
  EXPECT_EQ(lines[4]["data"]["job"]["error"], "boom");
}

}  // namespace
}  // namespace vexlo::nle
