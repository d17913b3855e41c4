// The media tool runner on real child processes: cancelling a tree that
// ignores SIGTERM and sends a process to a session of its own, draining a
// flood of stderr that is not UTF-8, the inactivity time-out of an idle
// child and of a busy silent one; and the line policies on their own.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "recording_host.h"
#include "vexlo/jobs/job_registry.h"
#include "vexlo/jobs/media_runner.h"
#include "vexlo/media_probe/media_tools.h"
#include "vexlo/runtime/diagnostics.h"
#include "vexlo/runtime/event_log.h"
#include "vexlo/app/program_states.h"

namespace vexlo::nle {

using vexlo::jobs::EncoderProgressPolicy;
using vexlo::jobs::LinePolicy;
using vexlo::jobs::MediaProcessOutcome;
using vexlo::jobs::MediaWaitFailure;
using vexlo::jobs::BackgroundJob;
using vexlo::jobs::JobRegistry;
using vexlo::jobs::PercentProgressPolicy;
using vexlo::jobs::QuietPolicy;
using vexlo::jobs::SilencePolicy;
using vexlo::jobs::SilenceScanState;
using vexlo::jobs::kStderrCutMarker;
using vexlo::jobs::kStderrEventLineLimit;
using vexlo::jobs::kStderrEventLogLimit;
using vexlo::jobs::kStderrTextLimit;
using vexlo::jobs::sanitize_utf8;
using vexlo::jobs::supervise_media_process;
using vexlo::media_probe::locate_media_tool;

namespace {

namespace stdfs = std::filesystem;
using namespace std::chrono_literals;

// A process that is gone, or has ended and waits only to be reaped.
bool process_ended(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), {});
  if (text.empty()) return true;
  const auto close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z';
}

std::vector<int> read_pids(const stdfs::path& file) {
  std::ifstream in(file);
  std::vector<int> pids;
  for (int pid; in >> pid;) pids.push_back(pid);
  return pids;
}

struct Runner : ::testing::Test {
  Runner() : app(host) {
    states.nle = state;
    dir = stdfs::temp_directory_path() / ("nle-runner-" + std::to_string(::getpid()));
    stdfs::create_directories(dir);
  }
  ~Runner() override { stdfs::remove_all(dir); }

  // A fake tool: a shell script in the test folder.
  std::string tool(const std::string& name, const std::string& body) {
    const stdfs::path path = dir / name;
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    stdfs::permissions(path, stdfs::perms::owner_all);
    return path.string();
  }
  std::shared_ptr<BackgroundJob> add(std::string_view kind) { return state->register_nle_job(kind, 100, "ffmpeg").value(); }

  // Starts the child on the job's own thread, as jobs do, and supervises it.
  std::thread run(std::shared_ptr<BackgroundJob> job, std::string program, std::chrono::nanoseconds timeout,
                  LinePolicy& policy, MediaProcessOutcome& out) {
    return std::thread([=, &policy, &out] {
      auto child = runtime::spawn_media_process_default(runtime::MediaCommand{program, {}, std::nullopt, {}});
      ASSERT_TRUE(child.ok());
      out = supervise_media_process(*job, std::move(child).value(), timeout, policy);
    });
  }

  testing::RecordingHost host;
  vexlo::app::ProgramStates states;
  commands::App app;
  std::shared_ptr<JobRegistry> state = std::make_shared<JobRegistry>();
  stdfs::path dir;
};

TEST_F(Runner, CancelEndsTheWholeTreeOfAToolThatIgnoresSigterm) {
  const auto pids = dir / "pids";
  const std::string program = tool("ffmpeg", "trap '' TERM\n"
                                             "sleep 300 & echo $! >> " + pids.string() + "\n"
                                             // Leaves for a session of its own once it has run a while.
                                             "sh -c 'sleep 0.3; exec setsid sleep 300' & echo $! >> " + pids.string() + "\n"
                                             "while :; do echo 'frame=1 flood'; done >&2");
  auto job = add("proxy");
  QuietPolicy quiet;
  MediaProcessOutcome out;
  std::thread t = run(job, program, 60s, quiet, out);
  while (read_pids(pids).size() < 2) std::this_thread::sleep_for(10ms);
  std::this_thread::sleep_for(600ms);  // the escapee has left the group
  const int leader = static_cast<int>(job->child_pid.load());
  ASSERT_NE(leader, 0);

  ASSERT_TRUE(state->cancel_job(app, job->snapshot().job_id).ok());
  t.join();
  EXPECT_FALSE(out.stalled);
  EXPECT_TRUE(out.stderr_text.empty());
  EXPECT_TRUE(std::holds_alternative<std::int32_t>(out.exit))
      << std::get<MediaWaitFailure>(out.exit).message;
  EXPECT_EQ(job->child_pid.load(), 0u);
  EXPECT_FALSE(job->cleanup_unconfirmed.load());
  for (int pid : read_pids(pids)) EXPECT_TRUE(process_ended(pid)) << pid;
  EXPECT_TRUE(process_ended(leader));
  // After the run the job holds no group: a later cancel kills nothing.
  EXPECT_FALSE(job->kill_child_group());
}

// An export's encoder run keeps FFmpeg's lines out of the shared event log;
// they still reach the run's policy (and the export's own log).
TEST_F(Runner, EncoderRunsWithoutEventLogCopyLeaveTheEventLogClean) {
  struct ExportLike final : LinePolicy {
    std::vector<std::string> lines;
    bool handle(std::string_view line) override {
      lines.emplace_back(line);
      return true;
    }
    bool copies_lines_to_event_log() const override { return false; }
  };
  const std::string program = tool("ffmpeg", "echo 'frame=1' >&2\necho 'frame=2' >&2\nexit 0");
  // The session lives in the process's own data folder, which outlasts this
  // test's scratch folder; the first test to start it wins.
  runtime::init_runtime_diagnostics();
  const auto session = runtime::diagnostics_session_folder();
  ASSERT_TRUE(session.has_value());
  auto job = add("export");
  ExportLike policy;
  MediaProcessOutcome out;
  run(job, program, 60s, policy, out).join();
  EXPECT_EQ(policy.lines, (std::vector<std::string>{"frame=1", "frame=2"}));
  std::size_t copied = 0;
  std::size_t starts = 0;
  for (const char* name : {runtime::kPreviousEventsFileName, runtime::kEventsFileName}) {
    std::ifstream events(stdfs::path(*session) / name);
    for (std::string line; std::getline(events, line);) {
      auto record = nlohmann::json::parse(line, nullptr, false);
      if (record.is_discarded() || !record.contains("data") || !record["data"].is_object()) continue;
      if (record["data"].value("jobId", "") != job->snapshot().job_id) continue;
      if (record.value("event", "") == "process-stderr") ++copied;
      if (record.value("event", "") == "process-start") ++starts;
    }
  }
  EXPECT_EQ(copied, 0u);
  EXPECT_EQ(starts, 1u);  // the run itself is still recorded
}

TEST_F(Runner, FloodOfInvalidUtf8IsDrainedToTheChildsOwnExit) {
  // About 200 MB of lines with bytes that are not UTF-8.
  const std::string program =
      tool("ffmpeg", "line=$(printf 'bad \\377\\376 %.0s' $(seq 1 200))\n"
                     "i=0; while [ $i -lt 2000 ]; do printf '%s\\n' \"$line\"; i=$((i+1)); done > " +
                         (dir / "block").string() + "\n"
                         "i=0; while [ $i -lt 120 ]; do cat " + (dir / "block").string() + " >&2; i=$((i+1)); done\n"
                         "echo 'last line' >&2\nexit 3");
  // The event log of a session of this test's own.
  ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
  runtime::init_runtime_diagnostics();
  const auto session = runtime::diagnostics_session_folder();
  ASSERT_TRUE(session.has_value());

  auto job = add("analysis");
  EncoderProgressPolicy policy(app, *job, 10'000'000);
  MediaProcessOutcome out;
  run(job, program, 60s, policy, out).join();
  EXPECT_FALSE(out.stalled);

  // The log keeps a copy of the first lines only, at most 1 MiB of them.
  std::size_t logged = 0;
  for (const char* name : {runtime::kPreviousEventsFileName, runtime::kEventsFileName}) {
    std::ifstream events(stdfs::path(*session) / name);
    for (std::string line; std::getline(events, line);) {
      auto record = nlohmann::json::parse(line, nullptr, false);
      if (record.is_discarded() || record.value("event", "") != "process-stderr") continue;
      if (record["data"].value("jobId", "") == job->snapshot().job_id)
        logged += record["data"].value("line", "").size();
    }
  }
  EXPECT_LE(logged, kStderrEventLogLimit + kStderrEventLineLimit);
  EXPECT_GE(logged, kStderrEventLogLimit);
  ASSERT_TRUE(std::holds_alternative<std::int32_t>(out.exit));
  EXPECT_EQ(std::get<std::int32_t>(out.exit), 3);
  EXPECT_LE(out.stderr_text.size(), kStderrTextLimit);
  EXPECT_EQ(out.stderr_text.rfind(kStderrCutMarker, 0), 0u);
  EXPECT_NE(out.stderr_text.find("bad \xEF\xBF\xBD\xEF\xBF\xBD "), std::string::npos);
  EXPECT_EQ(out.stderr_text.substr(out.stderr_text.size() - 10), "last line\n");
}

TEST_F(Runner, SilentChildEndsAtItsInactivityTimeout) {
  const std::string program = tool("ffprobe", "echo 'worker_stage=start' >&2\nexec sleep 300");
  auto job = add("analysis");
  QuietPolicy quiet;
  MediaProcessOutcome out;
  run(job, program, 1s, quiet, out).join();
  EXPECT_TRUE(out.stalled);
  EXPECT_EQ(job->child_pid.load(), 0u);
}

// Only the child's lines are signs of life: a child that burns the
// processor without a word, or says nothing but its stages, is ended at its
// inactivity time-out like an idle one; a steady stream of lines keeps a
// child alive past it. (Left alone, each spins for 20 s and exits with 7.)
TEST_F(Runner, OnlyLinesKeepAChildPastItsInactivityTimeout) {
  const std::string spin = "end=$((SECONDS + 20)); while [ $SECONDS -lt $end ]; do :; done; exit 7";
  struct Case {
    const char* what;
    std::string body;
    bool stalled;
  };
  for (const Case& c :
       {Case{"a silent busy child", "exec bash -c '" + spin + "'", true},
        Case{"a busy child that reports only stages",
             "exec bash -c 'end=$((SECONDS + 20)); while [ $SECONDS -lt $end ]; do echo worker_stage=encode >&2; "
             "for i in $(seq 1 2000); do :; done; done; exit 7'",
             true},
        Case{"a child that talks", "for i in $(seq 1 30); do echo frame=$i >&2; sleep 0.1; done; exit 7", false}}) {
    const std::string program = tool("ffmpeg", c.body);
    auto job = add("export");
    QuietPolicy quiet;
    MediaProcessOutcome out;
    run(job, program, 1s, quiet, out).join();
    EXPECT_EQ(out.stalled, c.stalled) << c.what;
    ASSERT_TRUE(std::holds_alternative<std::int32_t>(out.exit)) << std::get<MediaWaitFailure>(out.exit).message;
    if (!c.stalled) EXPECT_EQ(std::get<std::int32_t>(out.exit), 7) << c.what;
    else EXPECT_NE(std::get<std::int32_t>(out.exit), 7) << c.what;
    EXPECT_EQ(job->child_pid.load(), 0u) << c.what;
  }
}

TEST_F(Runner, LinePoliciesParseProgressAndSilences) {
  auto job = add("analysis");
  std::vector<double> percents;
  PercentProgressPolicy percent([&](double p) { percents.push_back(p); });
  struct PercentCase {
    const char* line;
    bool collected;
  };
  for (const PercentCase& c : {PercentCase{"whisper progress = 42%", false}, {"progress = 150%", true},
                               {"progress = 10", true}, {"worker_stage=decode", false}, {"plain", true}})
    EXPECT_EQ(percent.handle(c.line), c.collected) << c.line;
  EXPECT_EQ(percents, std::vector<double>{42});

  EncoderProgressPolicy encoder(app, *job, 100);  // the job's total is 100
  struct EncoderCase {
    const char* line;
    bool collected;
    double completed;
  };
  for (const EncoderCase& c : {EncoderCase{"out_time_us=40", false, 40}, {"out_time_us=900", false, 100},
                               {"out_time_us=-7", false, 0}, {"out_time_us=N/A", true, 0}}) {
    EXPECT_EQ(encoder.handle(c.line), c.collected) << c.line;
    EXPECT_EQ(job->snapshot().completed, c.completed) << c.line;
  }

  SilenceScanState scan;
  SilencePolicy silence(scan, 20'000'000, app, *job);
  for (const char* line : {"[silencedetect] silence_end: 3", "[silencedetect] silence_start: 10",
                           "[silencedetect] silence_end: 12.5 | silence_duration: 2.5", "silence_start: 15",
                           "silence_start: 16", "silence_end: 40", "silence_start: 30", "silence_end: 31"})
    EXPECT_FALSE(silence.handle(line));
  using Range = std::pair<std::uint64_t, std::uint64_t>;
  EXPECT_EQ(scan.ranges, (std::vector<Range>{{10'000'000, 12'500'000}, {16'000'000, 20'000'000}}));
  EXPECT_FALSE(scan.pending_start_us.has_value());
}

TEST(Utf8, InvalidSequencesBecomeReplacementCharacters) {
  struct Case {
    std::string in, out;
  };
  for (const Case& c : {Case{"plain", "plain"}, {"\xC3\xA9", "\xC3\xA9"}, {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},
                        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"}, {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
                        {"\xE2\x82", "\xEF\xBF\xBD\xEF\xBF\xBD"}, {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"}})
    EXPECT_EQ(sanitize_utf8(c.in), c.out);
}

TEST(MediaTools, LocationPrefersTheEnvironmentFolderAndSkipsFolders) {
  const stdfs::path dir = stdfs::temp_directory_path() / ("nle-tools-" + std::to_string(::getpid()));
  stdfs::create_directories(dir / "with" / "ffprobe");  // a folder named like the tool
  std::ofstream(dir / "with" / "ffmpeg") << "#!/bin/sh\n";
  ::setenv("VEXLO_FFMPEG_DIR", (dir / "with").c_str(), 1);
  EXPECT_EQ(locate_media_tool("ffmpeg").value(), (dir / "with" / "ffmpeg").string());
  // The folder is skipped; the copy on PATH is used.
  auto probe = locate_media_tool("ffprobe");
  ASSERT_TRUE(probe.ok());
  EXPECT_NE(probe.value(), (dir / "with" / "ffprobe").string());
  EXPECT_EQ(probe.value().front(), '/');
  auto missing = locate_media_tool("no-such-media-tool");
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().message.find("no-such-media-tool"), std::string::npos);
  ::unsetenv("VEXLO_FFMPEG_DIR");
  stdfs::remove_all(dir);
}

}  // namespace
}  // namespace vexlo::nle

namespace vexlo::nle {
namespace {

// A program killed outright (SIGKILL, no clean-up of its own) takes the
// media tool it runs with it.
TEST(ParentDeath, AToolEndsWhenTheProgramIsKilled) {
  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  const pid_t program = ::fork();
  ASSERT_GE(program, 0);
  if (program == 0) {
    ::close(report[0]);
    auto child = runtime::spawn_media_process_default(runtime::MediaCommand{"/bin/sleep", {"300"}, std::nullopt, {}});
    const int pid = child.ok() ? static_cast<int>(child.value().process_id) : -1;
    (void)!::write(report[1], &pid, sizeof pid);
    ::pause();
    ::_exit(0);
  }
  ::close(report[1]);
  int tool = -1;
  ASSERT_EQ(::read(report[0], &tool, sizeof tool), static_cast<ssize_t>(sizeof tool));
  ::close(report[0]);
  ASSERT_GT(tool, 0);
  ::kill(program, SIGKILL);
  int status = 0;
  ::waitpid(program, &status, 0);
  while (!process_ended(tool)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  SUCCEED();
}

}  // namespace
}  // namespace vexlo::nle
