// The mixed-language caption job end to end: a 60 s range of a tone through
// FFmpeg and the real speech worker, whose generated model says
// "hello привет" in every window whatever it hears (a generated detector
// takes the tone as speech).
#include <set>

#include "generation_fixture.h"
#include "vexlo/core/digest.h"
#include "vexlo/nle/captions/model_overrides.h"
#include "vexlo/nle/speech/catalog.h"

namespace vexlo::nle {

using vexlo::jobs::JobProgress;
using vexlo::nle::captions::CaptionSpeechRuntimes;
using vexlo::nle::captions::caption_model_overrides;
using vexlo::nle::captions::set_caption_model_overrides;

namespace {

// Setup supplies a model file, a matching catalogue row and an admitted clip. The speech runtime
// is left to each test through use_runtimes, because one of them needs it to be absent.
struct MixedCaptions : CaptionGeneration {
  void SetUp() override {
    CaptionGeneration::SetUp();
    const char* build = std::getenv("VEXLO_BUILD_DIR");
    const char* source = std::getenv("VEXLO_SOURCE_DIR");
    // use_runtimes reads both variables again without a check and relies on this one: a fatal
    // failure in SetUp keeps the test body from running.
    ASSERT_TRUE(build && source);
    const stdfs::path model = data / "mixed-model.bin";
    ASSERT_EQ(std::system(("python3 " + (stdfs::path(source) / "tools/make-test-models/make_test_models.py").string() +
                           " whisper " + model.string() + " --dims test --script 'ts:20,text: hello,text: привет,ts:150,eot'")
                              .c_str()),
              0);
    const std::string bytes = read_bytes(model);
    write_bytes(models() / "ggml-tiny.bin", bytes);
    // The current overrides are read back and one row is replaced, so their other settings stay in
    // force. The row must carry the size and SHA-1 of the generated file, which takes the place of
    // the tiny model.
    auto overrides = caption_model_overrides();
    ASSERT_TRUE(overrides);
    overrides->rows["tiny"] = {bytes.size(), sha1_hex(bytes)};
    set_caption_model_overrides(*overrides);
    // The jobs read at most from 1 s to 61 s of the clip, so 62 s of tone covers the range with a
    // second to spare.
    ASSERT_EQ(std::system(("ffmpeg -nostdin -loglevel error -y -f lavfi -i sine=frequency=300:duration=62 -ar 16000 "
                           "-ac 1 -c:a pcm_s16le " + clip.string()).c_str()),
              0);
    auto token = media::bind_package_media_owner(*approvals, *registry, "nle-editor")->token;
    // Admitted after FFmpeg has finished, so the admission concerns the final bytes.
    ASSERT_TRUE(registry->admit_media_file(token, clip.string(), media::MediaKind::Audio).ok());
  }

  // The program's assembled CPU runtime with a generated detector that takes
  // the whole tone as speech, or a folder that holds none.
  void use_runtimes(bool assembled) {
    // The second folder is not created by this helper, so looking for a runtime below it finds
    // nothing.
    const stdfs::path root = data / (assembled ? "speech-everywhere" : "nowhere");
    // A second call in the same test reuses the assembled folder. The assertion inside needs a
    // void function and leaves just this helper when it fails, not the test.
    if (assembled && !stdfs::exists(root)) {
      const std::string tool =
          (stdfs::path(std::getenv("VEXLO_SOURCE_DIR")) / "tools/make-test-models/make_test_models.py").string();
      const stdfs::path runtime = stdfs::path(std::getenv("VEXLO_BUILD_DIR")) / "whisper-runtime" / "cpu";
      ASSERT_EQ(std::system(("python3 " + tool + " runtime " + runtime.string() + " " +
                             (root / "whisper-runtime" / "cpu").string() + " --speech always").c_str()),
                0);
    }
    // Must be set before a job is started, as the tests do by calling this first.
    states.caption_speech_runtimes = std::make_shared<CaptionSpeechRuntimes>(
        CaptionSpeechRuntimes{speech::speech_runtime_roots(root, std::nullopt)});
  }
  JobProgress run(json::Value overrides) {
    json::Value args{{"assetPath", clip.string()}, {"language", "mixed"}, {"sourceStartUs", 1'000'000},
                     {"sourceDurationUs", 60'000'000}, {"computePreference", "cpu"}};
    // Applied last, so a key given by the test replaces the default of the same name and a new
    // one, such as recheck, is added.
    for (auto& [k, v] : overrides.items()) args[k] = v;
    const std::string reply = generate(args);
    EXPECT_FALSE(reply.starts_with("ERR")) << reply;
    // A refused request has no job id to wait for. The empty progress returned has no phase, so
    // the caller's phase check fails as well.
    if (reply.starts_with("ERR")) return {};
    return wait_for(json::Value::parse(reply)["jobId"].get<std::string>(), {"completed", "failed", "cancelled"});
  }
  json::Value transcript(const JobProgress& done) {
    // Call this for a completed job: a failed or cancelled one leaves no such file, and there
    // would be no text to parse.
    return json::Value::parse(read_bytes(stdfs::canonical(package) / "media" / "owned" /
                                         ("captions-mixed-" + done.job_id + ".json")));
  }
  bool job_folders_left() const {
    std::error_code ec;
    // With the error code a missing renders folder yields no entries and counts as nothing left,
    // where the plain form would throw.
    for (auto& e : stdfs::directory_iterator(package / "cache" / "renders", ec))
      if (e.path().filename().string().starts_with("mixed-")) return true;
    return false;
  }
  std::size_t checkpoint_files() const {
    std::size_t n = 0;
    std::error_code ec;
    // Walks subfolders too and adds 1 for each regular file, so directories do not count; a
    // missing folder gives 0.
    for (auto& e : stdfs::recursive_directory_iterator(package / "cache" / "speech", ec)) n += e.is_regular_file();
    return n;
  }

  stdfs::path clip = package / "media" / "owned" / "talk.wav";
};

TEST_F(MixedCaptions, ThreeWindowsFlaggedRecheckedAndCheckpointed) {
  use_runtimes(true);
  const JobProgress first = run({});
  ASSERT_EQ(first.phase, "completed") << first.error.value_or("");
  EXPECT_FALSE(job_folders_left());
  const json::Value doc = transcript(first);
  EXPECT_EQ(first.output_path, (stdfs::canonical(package) / "media" / "owned" / ("captions-mixed-" + first.job_id + ".json")).string());
  const json::Value& reels = doc["reelsTranscript"];
  EXPECT_EQ(doc["language"], "mixed");
  EXPECT_EQ(reels["version"], 2);
  EXPECT_EQ(reels["timing"], "whisper-token");
  const json::Value& provenance = reels["provenance"];
  // Windows of 25 s split the 60 s range into 0-25, 25-50 and 50-60 s, which is where the three
  // windows below come from.
  EXPECT_EQ(provenance["windowUs"], 25'000'000);
  EXPECT_EQ(provenance["contextUs"], 1'500'000);
  EXPECT_EQ(provenance["sourceStartUs"], 1'000'000);
  EXPECT_EQ(provenance["sourceDurationUs"], 60'000'000);
  EXPECT_EQ(provenance["promptSha256"], sha256_hex(""));

  // The tokens lie in the range's clock, in order, inside [0, 60 s).
  ASSERT_FALSE(reels["tokens"].empty());
  std::uint64_t previous = 0;
  for (const auto& t : reels["tokens"]) {
    // Each start is compared with the end of the token before, so tokens may touch but not
    // overlap. Zero is the start of the range, which lies 1 s into the clip.
    EXPECT_GE(t["startUs"].get<std::uint64_t>(), previous);
    EXPECT_LT(t["startUs"].get<std::uint64_t>(), t["endUs"].get<std::uint64_t>());
    EXPECT_LE(t["endUs"].get<std::uint64_t>(), 60'000'000u);
    previous = t["endUs"].get<std::uint64_t>();
  }
  EXPECT_EQ(doc["cues"].size(), reels["tokens"].size());
  EXPECT_EQ(reels["tokens"][0]["text"], "hello");
  // Links the token to the entry with the same id in the review list, checked below.
  EXPECT_EQ(reels["tokens"][0]["reviewId"], "mixed-review-0");

  // The first window says "hello привет": flagged, rechecked twice.
  ASSERT_FALSE(reels["review"].empty());
  const json::Value& review = reels["review"][0];
  EXPECT_EQ(review["id"], "mixed-review-0");
  // The first recognition stays selected even though two rechecks ran for this window.
  EXPECT_EQ(review["selectedCandidateId"], "primary");
  EXPECT_EQ(review["startUs"], 0);
  // The segment ends with its window at 25 s; the 1.5 s of context is not part of it.
  EXPECT_EQ(review["endUs"], 25'000'000);
  const auto reasons = review["reasons"].get<std::vector<std::string>>();
  // Searched for and not compared as a whole list, since other reasons may stand beside it.
  EXPECT_NE(std::find(reasons.begin(), reasons.end(), "mixed-script"), reasons.end());
  EXPECT_TRUE(std::is_sorted(reasons.begin(), reasons.end()));
  EXPECT_EQ(review["candidates"][0]["id"], "primary");

  // Three windows; at most two rechecks each and eight in all.
  std::map<int, int> rechecks;
  std::set<int> windows;
  int total = 0;
  for (const auto& e : provenance["executions"]) {
    EXPECT_EQ(e["cached"], false);
    windows.insert(e["windowIndex"].get<int>());
    // Attempt 0 is the window's first recognition and higher numbers are rechecks. Window indexes
    // start at 1, while the review ids start at 0.
    if (e["attempt"].get<int>() > 0) ++rechecks[e["windowIndex"].get<int>()], ++total;
  }
  EXPECT_EQ(windows, (std::set<int>{1, 2, 3}));
  EXPECT_EQ(rechecks[1], 2);
  for (const auto& [w, n] : rechecks) EXPECT_LE(n, 2) << w;
  EXPECT_LE(total, 8);
  // Three first recognitions plus the rechecks. With two for the first window and at most two for
  // each other, total lies between 2 and 6, so 5 to 9 attempts ran.
  EXPECT_EQ(provenance["attemptsRun"], 3 + total);
  const std::size_t stored = checkpoint_files();
  // One checkpoint file per attempt, rechecks included; the count is kept to compare after the
  // later runs.
  EXPECT_EQ(stored, static_cast<std::size_t>(3 + total));

  // The same settings again: every window from its checkpoint, no worker.
  const JobProgress second = run({});
  ASSERT_EQ(second.phase, "completed") << second.error.value_or("");
  EXPECT_FALSE(second.speech.has_value()) << "no recognition ran";
  const json::Value again = transcript(second);
  for (const auto& e : again["reelsTranscript"]["provenance"]["executions"]) EXPECT_EQ(e["cached"], true);
  EXPECT_EQ(again["reelsTranscript"]["tokens"], reels["tokens"]);

  // A requested review recognises every window again and stores nothing.
  const JobProgress reviewed = run({{"recheck", true}});
  ASSERT_EQ(reviewed.phase, "completed") << reviewed.error.value_or("");
  const json::Value checked = transcript(reviewed);
  std::size_t runs = 0;
  for (const auto& e : checked["reelsTranscript"]["provenance"]["executions"]) {
    EXPECT_EQ(e["cached"], false);
    ++runs;
  }
  // Three first recognitions and two rechecks for each of the three windows, 3 + 3 * 2 = 9. The
  // request makes every window a review segment, whatever its text gave.
  EXPECT_EQ(runs, 3u + 6u);
  for (const auto& segment : checked["reelsTranscript"]["review"]) {
    const auto r = segment["reasons"].get<std::vector<std::string>>();
    EXPECT_NE(std::find(r.begin(), r.end(), "requested-review"), r.end());
  }
  EXPECT_EQ(checked["reelsTranscript"]["review"].size(), 3u);
  // The count is still that of the first run, so neither the cached run nor the review added a
  // file.
  EXPECT_EQ(checkpoint_files(), stored);
  EXPECT_FALSE(job_folders_left());
}

TEST_F(MixedCaptions, AFailedJobLeavesNoFolder) {
  // No speech runtime: the job fails after its folder was made.
  use_runtimes(false);
  const JobProgress failed = run({});
  EXPECT_EQ(failed.phase, "failed");
  // The whole message is compared, which shows that the job failed for want of the runtime and not
  // at an earlier step.
  EXPECT_EQ(failed.error, "Caption generation failed: runtime-missing: Installed CPU speech runtime is unavailable");
  EXPECT_FALSE(job_folders_left());
  EXPECT_FALSE(stdfs::exists(package / "media" / "owned" / ("captions-mixed-" + failed.job_id + ".json")));
}

TEST_F(MixedCaptions, ACancelledJobLeavesNoFolder) {
  use_runtimes(true);
  // Started through generate, because run() would wait for the job to end and leave nothing to
  // cancel.
  const std::string reply = generate({{"assetPath", clip.string()}, {"language", "mixed"}, {"sourceStartUs", 0},
                                      {"sourceDurationUs", 60'000'000}, {"computePreference", "cpu"}});
  ASSERT_FALSE(reply.starts_with("ERR")) << reply;
  const std::string id = json::Value::parse(reply)["jobId"].get<std::string>();
  // Polling can miss a short phase, so several working phases are accepted. The end phases are
  // listed too, so that a job that ends early does not leave the test waiting for good.
  wait_for(id, {"preparing-audio", "preparing", "transcribing", "completed", "failed"});
  ASSERT_TRUE(state->cancel_job(app, id).ok());
  const JobProgress cancelled = wait_for(id, {"completed", "failed", "cancelled"});
  EXPECT_EQ(cancelled.phase, "cancelled");
  EXPECT_FALSE(cancelled.error);
  while (!state->find(id)->settled()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // Checked after the job has settled, because the phase can read cancelled while its thread is
  // still clearing up.
  EXPECT_FALSE(job_folders_left());
  EXPECT_FALSE(stdfs::exists(package / "media" / "owned" / ("captions-mixed-" + id + ".json")));
}

}  // namespace
}  // namespace vexlo::nle
