// Pause detection through nle_detect_reels_silence: the request table, a
// tone with quiet gaps measured over a range, and a cancelled run.
#include <atomic>

#include "reels_audio_fixture.h"
#include "vexlo/core/error_text.h"

namespace vexlo::nle {

using vexlo::jobs::JobProgress;

namespace {

using ReelsSilence = ReelsAudioFixture;

// The command only queues the job: its reply describes the queued analysis, and the result is read
// later from the file named by the finished job. The range's three gaps all last longer than the
// 0.4 s minimum pause, the shortest being 0.5 s, so none may be dropped.
TEST_F(ReelsSilence, GapsOfATone) {
  const std::string reply = detect(request());
  ASSERT_FALSE(reply.starts_with("ERR")) << reply;
  const json::Value queued = json::Value::parse(reply);
  EXPECT_EQ(queued["kind"], "analysis");
  EXPECT_EQ(queued["backend"], "ffmpeg-silence");
  // The job's total is the length of the range asked for, in microseconds, not the length of the
  // file.
  EXPECT_EQ(queued["total"], 9'000'000);
  const JobProgress done = wait_for(queued["jobId"].get<std::string>());
  ASSERT_EQ(done.phase, "completed") << done.error.value_or("");
  ASSERT_TRUE(done.output_path);
  const json::Value analysis = json::Value::parse(testing::read_text(*done.output_path));
  EXPECT_EQ(analysis["version"], 1);
  EXPECT_EQ(analysis["assetId"], "a1");
  EXPECT_EQ(analysis["fingerprint"].get<std::string>().size(), 64u);
  EXPECT_EQ(analysis["sourceStartUs"], 12'500'000);
  // Positions in the source file, not in the range. The first gap starts 2 s into the range, so
  // 14'500'000 is reached only if the range's start of 12'500'000 is added back.
  const std::pair<std::int64_t, std::int64_t> truth[] = {{14'500'000, 15'000'000}, {16'500'000, 17'500'000},
                                                         {18'500'000, 20'500'000}};
  ASSERT_EQ(analysis["intervals"].size(), 3u) << analysis.dump();
  for (std::size_t i = 0; i < 3; ++i) {
    const json::Value& v = analysis["intervals"][i];
    EXPECT_EQ(v["kind"], "acoustic-silence");
    // Each edge may be off by 20 ms, far less than the shortest gap.
    EXPECT_NEAR(v["startUs"].get<std::int64_t>(), truth[i].first, 20'000) << i;
    EXPECT_NEAR(v["endUs"].get<std::int64_t>(), truth[i].second, 20'000) << i;
  }
  EXPECT_TRUE(leases_released());
}

TEST_F(ReelsSilence, RequestTable) {
  // A range must end below 2^53. Start limit - 5 with duration 5 ends exactly on it and is
  // refused; the edge request further down ends at limit - 1 and passes.
  const std::uint64_t limit = std::uint64_t{1} << 53;
  // Each row breaks one rule by the smallest step or close to it. The last row shows the slack at
  // the end of the source: the file lasts 22 s, a range up to 22'001'000 is accepted, and one
  // microsecond more is refused.
  const std::pair<json::Value, std::string> refused[] = {
      {{{"sourceDurationUs", 0}}, "Invalid transcription source range"},
      {{{"sourceStartUs", limit - 5}, {"sourceDurationUs", 5}}, "Invalid transcription source range"},
      {{{"thresholdDb", -9.99}}, "Invalid silence detection settings"},
      {{{"thresholdDb", -80.01}}, "Invalid silence detection settings"},
      {{{"minimumPauseUs", 99'999}}, "Invalid silence detection settings"},
      {{{"minimumPauseUs", 30'000'001}}, "Invalid silence detection settings"},
      {{{"assetId", ""}}, "Invalid silence detection settings"},
      {{{"sourceStartUs", 0}, {"sourceDurationUs", 22'001'001}}, "Silence range exceeds the available source"},
  };
  for (const auto& [overrides, error] : refused) EXPECT_EQ(detect(request(overrides)), "ERR " + error) << overrides.dump();
  // The other side of each edge passes the checks.
  for (const json::Value& passes : {json::Value{{"thresholdDb", -80}}, json::Value{{"thresholdDb", -10}},
                                    json::Value{{"minimumPauseUs", 100'000}}, json::Value{{"minimumPauseUs", 30'000'000}},
                                    json::Value{{"sourceStartUs", 0}, {"sourceDurationUs", 22'001'000}}}) {
    const std::string reply = detect(request(passes));
    ASSERT_FALSE(reply.starts_with("ERR")) << passes.dump() << reply;
    // An accepted request starts a real job, so each one is waited for before the next begins. Its
    // final phase is not checked, since only acceptance matters here.
    wait_for(json::Value::parse(reply)["jobId"].get<std::string>());
  }
  // Called directly because a range this long could never fit the 22 s file. Both paths are empty,
  // which shows that this check does not look at them, only at the asset id, the range and the
  // settings.
  reels_audio::ReelsSilenceRequest edge{"", "", "a", 1, limit - 2, -35, 400'000};
  EXPECT_TRUE(reels_audio::check_silence_request(edge));
  // A path the page names is never opened by FFmpeg: only package media.
  EXPECT_TRUE(detect(request({{"assetPath", "concat:/etc/passwd"}})).starts_with("ERR MEDIA_"));
  // A package without project.json is refused before the asset is looked at.
  stdfs::rename(package / "project.json", package / "kept.json");
  EXPECT_EQ(detect(request({{"assetPath", "/nowhere.wav"}})), "ERR Save project before detecting pauses");
  stdfs::rename(package / "kept.json", package / "project.json");
  // Covers the refused requests as well as the finished jobs: neither may leave a lease behind.
  ASSERT_TRUE(leases_released());
}

// A refused request completes its update lease at once; a completion that
// fails is what the page is told, since updates may now stay blocked.
TEST_F(ReelsSilence, FailedLeaseCompletionIsTheReply) {
  // The clock's lambda holds copies of these pointers, so the test and the clock share the
  // counters. With fail_at at -1 the clock never fails, because the count starts at zero and only
  // goes up.
  auto reads = std::make_shared<std::atomic<int>>(0);
  auto fail_at = std::make_shared<std::atomic<int>>(-1);
  update_safety::UpdateSafety failing =
      update_safety::UpdateSafety::create_with_clock([reads, fail_at]() -> std::optional<std::uint64_t> {
        if (++*reads == fail_at->load()) return std::nullopt;
        return 1000;
      });
  // The context carries the failing object in place of the fixture's safety, which is why the
  // function is called directly and not through the dispatcher.
  const reels_audio::SilenceContext context{app, *state, *approvals, *registry, failing, "nle-editor"};
  // The zero duration makes the request invalid, so both calls take the same refusal path and read
  // the clock the same number of times.
  const reels_audio::ReelsSilenceRequest bad{package.string(), source.string(), "a1", 0, 0, -35, 400'000};
  auto refused = reels_audio::detect_reels_silence(context, bad);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message, "Invalid transcription source range");
  // The lease's completion is the last clock read of the refusal.
  fail_at->store(reads->exchange(0));
  auto failed = reels_audio::detect_reels_silence(context, bad);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message, "ClockOverflow");
}

TEST_F(ReelsSilence, ArgumentsAndTheAnalysisText) {
  reels_audio::ReelsSilenceRequest r{"p", "a", "id", 12'500'000, 30'000'000, -35, 400'000};
  // The caller's input arguments go in after -ss, so the seek applies to the input. Times are
  // written in seconds with six decimals, 12'500'000 becoming 12.500000, and asetpts restarts the
  // stamps at zero, so FFmpeg reports gaps relative to the range. Progress goes to pipe:2, the
  // stream that also carries silencedetect's log lines.
  const std::vector<std::string> args = reels_audio::build_silence_args(r, {"-nostdin", "-i", "IN"});
  const std::vector<std::string> expected = {
      "-hide_banner", "-nostats", "-progress", "pipe:2", "-ss", "12.500000", "-nostdin", "-i", "IN", "-map", "0:a:0",
      "-vn", "-af", "atrim=duration=30.000000,asetpts=PTS-STARTPTS,silencedetect=noise=-35.00dB:d=0.400000", "-t",
      "30.000000", "-f", "null", "-"};
  EXPECT_EQ(args, expected);
  // The interval {1, 2} is relative to the range and is written as 12500001 to 12500002, with the
  // range's start added. The whole text is compared, so key order and the form -35.0 count too.
  EXPECT_EQ(reels_audio::serialize_silence_analysis(r, "f", {{1, 2}}),
            R"({"assetId":"id","fingerprint":"f","intervals":[{"endUs":12500002,"kind":"acoustic-silence","startUs":12500001}],)"
            R"("minimumPauseUs":400000,"sourceDurationUs":30000000,"sourceStartUs":12500000,"thresholdDb":-35.0,"version":1})");
}

// Analyses that end in the same microsecond each get a file of their own;
// a name already there, even a dangling link, is passed over, never replaced
// or followed.
TEST_F(ReelsSilence, AnalysesInOneMicrosecondEachGetANewName) {
  // No detection has run in this test, so the folder is made here for the link to be placed in it.
  stdfs::create_directories(package / "cache" / "waveforms");
  // The expected paths are built from the same canonical root that the writer gets, so comparing
  // them does not depend on links in the scratch path.
  const std::string root = stdfs::canonical(package).string();
  const stdfs::path folder = stdfs::path(root) / "cache" / "waveforms";
  constexpr std::uint64_t kMicros = 1'766'000'000'123'456;
  // The target is never created, so the link dangles. It holds suffix -2, and the third write must
  // therefore move on to -3.
  stdfs::create_symlink(data / "elsewhere.json", folder / "reels-silence-1766000000123456-2.json");
  const std::pair<std::string, std::string> written[] = {
      {R"({"n":1})", "reels-silence-1766000000123456.json"},
      {R"({"n":2})", "reels-silence-1766000000123456-1.json"},
      {R"({"n":3})", "reels-silence-1766000000123456-3.json"},
  };
  for (const auto& [bytes, name] : written) {
    auto path = reels_audio::write_silence_analysis(root, bytes, kMicros);
    ASSERT_TRUE(path) << text_of_error(path.error());
    EXPECT_EQ(*path, folder / name);
  }
  // Read again after all the writes, to show that a later one did not overwrite an earlier one.
  for (const auto& [bytes, name] : written) EXPECT_EQ(testing::read_text(folder / name), bytes) << name;
  // Had the writer opened the link, its target would now exist.
  EXPECT_FALSE(stdfs::exists(data / "elsewhere.json"));
  // The three written files and the link.
  EXPECT_EQ(analyses().size(), 4u);
}

TEST_F(ReelsSilence, ACancelledRunWritesNothing) {
  const std::string reply = detect(request());
  ASSERT_FALSE(reply.starts_with("ERR")) << reply;
  const std::string id = json::Value::parse(reply)["jobId"].get<std::string>();
  // The job may be waiting or already running FFmpeg at this point; the checks below hold for
  // both.
  ASSERT_TRUE(state->cancel_job(app, id).ok());
  const JobProgress done = wait_for(id);
  EXPECT_EQ(done.phase, "cancelled");
  EXPECT_FALSE(done.output_path);
  // A cancelled job is not a failed one, so it carries no error text.
  EXPECT_FALSE(done.error);
  EXPECT_TRUE(analyses().empty());
  ASSERT_TRUE(leases_released());
}

}  // namespace
}  // namespace vexlo::nle
