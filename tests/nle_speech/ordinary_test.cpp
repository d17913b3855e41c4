// The ordinary transcription job over a real source with the real worker and
// FFmpeg, and stand-in FFmpeg scripts for a stall and a source that changes.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>

#include "../nle_jobs/recording_host.h"
#include "speech_fixture.h"
#include "vexlo/core/error_text.h"
#include "vexlo/media/held_media_input.h"
#include "vexlo/jobs/job_registry.h"
#include "vexlo/nle/speech/ordinary.h"

// Declared outside the unnamed namespace, because inside it the name would be a separate variable
// and not the one the C library defines.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace speech_fixture;
using namespace vexlo::nle::speech;

// Looks in three fixed folders, in this order, and falls back to the bare name. run_ok starts
// programs with posix_spawn, which does not search PATH, so it needs the full path.
std::string which(const std::string& name) {
  for (const char* dir : {"/usr/bin", "/usr/local/bin", "/bin"})
    if (fs::exists(fs::path(dir) / name)) return (fs::path(dir) / name).string();
  return name;
}

// The arguments are taken by value because the spawn call wants writable, null-terminated pointers
// into strings that live until it returns. A failed ASSERT leaves this function and not the
// calling test.
void run_ok(std::vector<std::string> argv) {
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ), 0);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << argv[0];
}

class OrdinarySpeechJobTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { open_diagnostics(); }
  OrdinarySpeechJobTest() : app(host) {}

  // A job complete enough to run, with the CPU alone and the real worker from the build folder;
  // tests then replace single fields. It points to the fixture's app and output, so it must not
  // outlive the fixture.
  OrdinarySpeechJob job_over(const fs::path& package, const fs::path& source, std::uint64_t duration_us,
                             const std::string& id) {
    vexlo::jobs::JobProgress p;
    p.job_id = id;
    p.kind = "captions";
    p.total = static_cast<double>(duration_us);
    OrdinarySpeechJob in;
    in.app = &app;
    in.job = std::make_shared<vexlo::jobs::BackgroundJob>(p, 0);
    in.project_root = package;
    in.source = vexlo::media::MediaInputPath{source.string()};
    in.model_path = test_model();
    in.model_id = "test";
    in.model_sha1 = std::string(40, '0');
    in.fingerprint = "fp";
    in.duration_us = duration_us;
    in.language = "auto";
    in.cpu_only = true;
    in.roots = speech_runtime_roots(build_dir(), std::nullopt);
    in.output = &output;
    in.ffmpeg = which("ffmpeg");
    return in;
  }
  // The log is opened once for the whole suite and collects the records of all its tests, so
  // counts are filtered by job id. A record without an id reads as an empty one.
  std::size_t count_for(const std::string& event, const std::string& id) {
    std::size_t n = 0;
    for (const auto& r : speech_records(event)) n += r.value("jobId", "") == id;
    return n;
  }

  // The order matters: members are built from the top down, and app takes host in its constructor.
  vexlo::nle::testing::RecordingHost host;
  vexlo::commands::App app;
  PackageCaptionOutput output;
};

TEST_F(OrdinarySpeechJobTest, TwoWindowsThenTheRerunFromCheckpoints) {
  const fs::path package = scratch("ordinary-long");
  const fs::path source = package / "long.m4a";
  // 601 seconds is one second past the window boundary at 600, which gives a full first window and
  // a very short second one.
  run_ok({which("ffmpeg"), "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "anullsrc=r=8000:cl=mono",
          "-t", "601", "-c:a", "aac", "-b:a", "8k", source.string()});
  // Silence, taken as speech by a stand-in detector: both windows give cues.
  OrdinarySpeechJob in = job_over(package, source, 601000000, "captions-1-1");
  in.roots = speech_runtime_roots(speech_everywhere_runtime_base(), std::nullopt);
  auto done = run_ordinary_speech_job(in);
  ASSERT_TRUE(done) << text_of_error(done.error());
  EXPECT_EQ(*done, package / "media" / "owned" / "captions-captions-1-1.json");
  // The log names the source by its path.
  std::vector<std::string> started;
  for (const auto& r : speech_records("ordinary_job_started"))
    if (r.value("jobId", "") == "captions-1-1") started.push_back(r.value("source", ""));
  EXPECT_EQ(started, std::vector<std::string>{source.string()});
  const json doc = json::parse(read_file(*done));
  EXPECT_EQ(doc["language"], "auto");
  const json& provenance = doc["reelsTranscript"]["provenance"];
  EXPECT_EQ(provenance["sourceDurationUs"], 601000000);
  EXPECT_EQ(provenance["timingPolicy"], "vad-source-v1");
  // One entry for each window. The window index counts from 1, so the second entry says 2, while
  // the cue and token ids count from 0 and call the same window "chunk-1".
  ASSERT_EQ(provenance["executions"].size(), 2u);
  EXPECT_EQ(provenance["executions"][1]["windowIndex"], 2);
  EXPECT_EQ(provenance["executions"][1]["execution"]["backend"], "cpu");
  EXPECT_EQ(provenance["executions"][1]["execution"]["computePreference"], "cpu");
  bool second_window = false;
  for (const auto& cue : doc["cues"]) {
    const std::string id = cue["id"];
    if (id.rfind("chunk-1:cue-", 0) == 0) {
      second_window = true;
      // Times are on the source's timeline, not the window's own: a cue 0.2 s into the second
      // window starts at 600200000.
      EXPECT_GE(cue["startUs"].get<std::uint64_t>(), 600000000u);
      EXPECT_LE(cue["endUs"].get<std::uint64_t>(), 601000000u);
    }
  }
  // Without this flag the loop above would also pass when the second window gave no cues at all.
  EXPECT_TRUE(second_window);
  for (const auto& token : doc["reelsTranscript"]["tokens"]) {
    const std::string id = token["id"];
    if (id.rfind("chunk-1:", 0) == 0) {
      EXPECT_GE(token["startUs"].get<std::uint64_t>(), 600000000u);
    }
  }
  // The work folder and its window audio are gone with the job.
  EXPECT_FALSE(fs::exists(package / "cache" / "renders" / "speech-captions-1-1"));
  EXPECT_EQ(in.job->snapshot().phase, "publishing");

  // Again with the same settings: both windows from their checkpoints, no
  // FFmpeg (a program that cannot run) and no worker.
  OrdinarySpeechJob again = job_over(package, source, 601000000, "captions-1-2");
  again.ffmpeg = "/nonexistent/ffmpeg";
  again.roots = in.roots;
  auto rerun = run_ordinary_speech_job(again);
  ASSERT_TRUE(rerun) << text_of_error(rerun.error());
  EXPECT_EQ(count_for("ordinary_chunk_cached", "captions-1-2"), 2u);
  EXPECT_EQ(count_for("ordinary_chunk_preparing", "captions-1-2"), 0u);
  EXPECT_EQ(count_for("session_worker_linked", "captions-1-2"), 0u);
  const json redone = json::parse(read_file(*rerun));
  // Cues and execution records must equal those of the first run, so the stored answers carry
  // everything the document needs, including what produced them.
  EXPECT_EQ(redone["cues"], doc["cues"]);
  EXPECT_EQ(redone["reelsTranscript"]["provenance"]["executions"], provenance["executions"]);
}

TEST_F(OrdinarySpeechJobTest, FaultsOfTheSourceAndOfFfmpeg) {
  const fs::path package = scratch("ordinary-faults");
  const fs::path source = speech_wav(package, 2);
  // The scripts live in a folder of their own, apart from the package whose contents the job works
  // on.
  const fs::path tools = scratch("ordinary-tools");
  // FFmpeg does its work, then the source is rewritten before the next check.
  const fs::path rewriting = tools / "ffmpeg-rewrites";
  // The script passes its arguments on, stops with 1 if the real program fails, and otherwise adds
  // one byte to the source. The audio is therefore prepared correctly, and the changed source is
  // the single reason to fail.
  write_file(rewriting, "#!/bin/sh\n" + which("ffmpeg") + " \"$@\" || exit 1\nprintf x >> '" + source.string() +
                            "'\n");
  fs::permissions(rewriting, fs::perms::owner_all, fs::perm_options::add);
  OrdinarySpeechJob changed = job_over(package, source, 2000000, "captions-2-1");
  changed.ffmpeg = rewriting.string();
  auto r = run_ordinary_speech_job(changed);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, "SPEECH_SOURCE_CHANGED");
  EXPECT_EQ(text_of_error(r.error()), "Audio source changed during transcription");

  // Silent FFmpeg is killed as stalled (the job's limit shortened for the test).
  const fs::path silent = tools / "ffmpeg-silent";
  // exec replaces the shell with sleep, so the process the job kills is the silent one itself and
  // no child stays behind.
  write_file(silent, "#!/bin/sh\nexec sleep 300\n");
  fs::permissions(silent, fs::perms::owner_all, fs::perm_options::add);
  OrdinarySpeechJob stalled = job_over(package, source, 2000000, "captions-2-2");
  stalled.ffmpeg = silent.string();
  // Counts time without output, not total run time. One second is enough here because the script
  // prints nothing at all.
  stalled.audio_inactivity = std::chrono::seconds(1);
  r = run_ordinary_speech_job(stalled);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, "SPEECH_AUDIO_PREPARATION_STALLED");
  EXPECT_EQ(text_of_error(r.error()), "Speech audio preparation stalled");
  // The work folder must be cleaned up after a failure too, not just after a finished job.
  EXPECT_FALSE(fs::exists(package / "cache" / "renders" / "speech-captions-2-2"));

  const fs::path failing = tools / "ffmpeg-fails";
  // A non-zero exit has a code of its own, apart from the stall. What the program wrote to its
  // error output does not appear in the message.
  write_file(failing, "#!/bin/sh\necho no >&2\nexit 1\n");
  fs::permissions(failing, fs::perms::owner_all, fs::perm_options::add);
  OrdinarySpeechJob broken = job_over(package, source, 2000000, "captions-2-3");
  broken.ffmpeg = failing.string();
  r = run_ordinary_speech_job(broken);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, "SPEECH_AUDIO_PREPARATION_FAILED");
  EXPECT_EQ(text_of_error(r.error()), "Unable to prepare speech audio");

  OrdinarySpeechJob range = job_over(package, source, 10, "captions-2-4");
  // The start is the largest 64-bit value less 9, so adding the length of 10 wraps to 0. The range
  // must be refused before the sum is used, and before a start is logged.
  range.source_start_us = std::numeric_limits<std::uint64_t>::max() - 9;
  EXPECT_EQ(run_ordinary_speech_job(range).error(), (vexlo::Error{"SPEECH_RANGE_INVALID", "Invalid speech range"}));
  EXPECT_EQ(count_for("ordinary_job_started", "captions-2-4"), 0u);
  // The id becomes part of the work folder's and the caption file's names, where a slash would add
  // a path level.
  OrdinarySpeechJob bad_id = job_over(package, source, 10, "captions/1");
  EXPECT_EQ(run_ordinary_speech_job(bad_id).error(), (vexlo::Error{"SPEECH_JOB_ID_INVALID", "Invalid speech job id"}));

  OrdinarySpeechJob cancelled = job_over(package, source, 2000000, "captions-2-5");
  // Cancelled before it starts, the job has to notice the flag itself and answer with the cancel
  // code, not with a caption file.
  cancelled.job->cancel_requested = true;
  EXPECT_EQ(run_ordinary_speech_job(cancelled).error(), (vexlo::Error{"SPEECH_CANCELLED", "cancelled"}));
}

// A held source whose identity cannot be read (here: one without a
// descriptor) ends the job with the media code as its text, as the mixed job
// does, never with an empty failure text.
TEST_F(OrdinarySpeechJobTest, AnUnreadableHeldSourceFailsWithItsCode) {
  const fs::path package = scratch("ordinary-held");
  const vexlo::media::HeldMediaInput held;
  OrdinarySpeechJob in = job_over(package, package / "unused.wav", 2000000, "captions-3-1");
  // The source field takes either a path or a pointer to a held input. The pointer replaces the
  // path set by job_over, so "unused.wav" need not exist; the held input has to outlive the run.
  in.source = &held;
  auto r = run_ordinary_speech_job(in);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, "MEDIA_GRANT_SOURCE");
  // The text equals the code because the media error brings no message of its own, and a user
  // would otherwise see an empty failure.
  EXPECT_EQ(text_of_error(r.error()), "MEDIA_GRANT_SOURCE");
  EXPECT_FALSE(fs::exists(package / "cache" / "renders" / "speech-captions-3-1"));
}

}  // namespace
