// The export diagnostics log: state records, repeats, flushes, failures and
// other records.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <sstream>

#include "../core/tool_run.h"
#include "vexlo/jobs/export_diagnostics.h"

namespace vexlo::nle {
namespace {

namespace stdfs = std::filesystem;
using testing::scratch_dir;
using testing::slurp;
using testing::spit;

// One entry per record: the newline that ends the last record adds no empty entry, so the size of
// the result can be compared with the number of records written.
std::vector<json::Value> log_lines(const stdfs::path& file) {
  std::vector<json::Value> lines;
  std::istringstream in(slurp(file));
  for (std::string line; std::getline(in, line);) lines.push_back(json::Value::parse(line));
  return lines;
}

struct ExportLog : ::testing::Test {
  // A clock moved by hand. The log's lambda reads this member at each call, so `advance` takes
  // effect without any waiting; it stands above `log` so that it has a value before the log is
  // built.
  MonotonicTime now = monotonic_now();
  ExportDiagnostics log{[this] { return now; }};
  stdfs::path folder = scratch_dir("exports") / "logs" / "exports";
  stdfs::path file = folder / "job-7.jsonl";
  // Gives back the error text of a failed opening, or nothing. Nothing does not prove that a
  // record was written: a repeat that is held back and a call after a failure give the same
  // answer.
  std::optional<std::string> publish(const char* phase) {
    return log.record_export_job_state(folder, "job-7", phase, json::Value{{"jobId", "job-7"}, {"phase", phase}});
  }
  void advance(int seconds) { now += std::chrono::seconds(seconds); }
};

TEST_F(ExportLog, FirstPublicationWritesStartAndState) {
  EXPECT_EQ(publish("queued"), std::nullopt);
  const auto lines = log_lines(file);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0]["event"], "export-start");
  EXPECT_EQ(lines[0]["data"]["job"]["phase"], "queued");
  EXPECT_TRUE(lines[0]["data"]["appVersion"].is_string());
  EXPECT_EQ(lines[0]["data"]["processId"], ::getpid());
  EXPECT_EQ(lines[1]["event"], "job-state");
  // The first state has no predecessor, which is recorded as an empty string and not as null.
  EXPECT_EQ(lines[1]["data"]["previousPhase"], "");
  // Keys ascending, time with an explicit offset.
  const std::string first = slurp(file).substr(0, slurp(file).find('\n'));
  EXPECT_TRUE(first.starts_with("{\"data\":{\"appVersion\":")) << first;
  // The closing brace right after the offset shows that the time is the record's last key.
  EXPECT_NE(first.find("+00:00\"}"), std::string::npos) << first;
}

// The five seconds count from the last record written, not from the last attempt. The call at 6 s
// comes only 4 s after the one held back at 2 s, and is still recorded. The six lines are the
// start, running, running, validating and two times completed.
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
  // Only a state publication opens the log, so this line is lost and must not turn up later among
  // the four records.
  log.log_process_stderr_line("dropped: the log is not open yet");
  publish("running");
  log.write_export_diagnostics_record("process-start", json::Value{{"processId", 12}, {"timeoutSeconds", 180}});
  log.log_process_stderr_line("frame=1");
  const auto lines = log_lines(file);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[2]["event"], "process-start");
  EXPECT_EQ(lines[3]["data"], (json::Value{{"line", "frame=1"}}));
}

TEST_F(ExportLog, ALogThatCannotOpenStaysQuiet) {
  stdfs::create_directories(folder.parent_path());
  // A plain file under the folder's name means that the folder cannot be created, nor any log
  // inside it.
  spit(folder, "a file where the folder should be");
  const auto error = publish("queued");
  ASSERT_TRUE(error);
  EXPECT_FALSE(error->empty());
  EXPECT_TRUE(log.failed());
  // The failure is reported once, by the call that met it; later callers have to ask `failed()`.
  EXPECT_EQ(publish("running"), std::nullopt);  // nothing more is tried
  log.log_process_stderr_line("dropped");
  EXPECT_FALSE(log.is_open());
}

TEST_F(ExportLog, AnExistingFileOfTheSameNameIsNotReused) {
  stdfs::create_directories(folder);
  spit(file, "earlier\n");
  EXPECT_TRUE(publish("queued"));
  // The earlier content is neither cut nor added to, although the publication reports an error.
  EXPECT_EQ(slurp(file), "earlier\n");
}

TEST(ExportLogNames, UnsafeCharactersBecomeUnderscores) {
  EXPECT_EQ(export_log_file_name("export-12"), "export-12.jsonl");
  // Replacement goes byte by byte: the space gives one underscore and the two UTF-8 bytes of the
  // accented letter give two more, hence three at the end. Dots are replaced as well, and the
  // extension is added afterwards.
  EXPECT_EQ(export_log_file_name("a/b.c:d é"), "a_b_c_d___.jsonl");
}

}  // namespace
}  // namespace vexlo::nle
