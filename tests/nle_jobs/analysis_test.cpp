// Media analysis through its commands with real FFmpeg: the job's progress,
// the thumbnail, peaks checked against an independent decode, the cached
// answer, the stored analysis and the request checks.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "package_fixture.h"
#include "vexlo/nle/jobs/analysis_job.h"
#include "vexlo/jobs/asset_cache.h"
#include "vexlo/nle/jobs/waveform_peaks.h"

namespace vexlo::nle {

using vexlo::jobs::JobProgress;
using vexlo::jobs::analysis_cache_paths;
using vexlo::jobs::load_cached_asset_analysis;
using vexlo::nle::media_jobs::build_thumbnail_args;
using vexlo::nle::media_jobs::initial_waveform_bucket;
using vexlo::nle::media_jobs::publish_project_image_url;
using vexlo::nle::media_jobs::thumbnail_time_us;

namespace {

using testing::PackageFixture;

// Drives nle_analyze_asset with small clips made by FFmpeg, waits for the job to end, and compares
// the files and the record it leaves in the package with values worked out here. request builds
// the command's arguments, job_id_of takes the id from the reply, and that id leads to the job's
// final progress and its events. The record can be loaded only after wait_terminal, since the job
// writes it while the test waits. independent_peaks decodes the same clip again and folds it with
// the record's own bucket size, so the two lists can be compared element by element.
std::string request(const std::string& project, const std::string& asset, const std::string& id,
                    const std::string& fingerprint, std::uint64_t duration, bool video, bool audio) {
  json::Value r = {{"projectPath", project}, {"assetPath", asset},    {"assetId", id},     {"fingerprint", fingerprint},
                   {"durationUs", duration}, {"hasVideo", video},     {"hasAudio", audio}};
  return json::Value{{"request", r}}.dump();
}

// A reply that isn't JSON fails the expectation but doesn't stop the test; the caller then goes on
// with an empty id.
std::string job_id_of(const std::string& reply) {
  auto v = json::parse_value(reply);
  EXPECT_TRUE(v.ok()) << reply;
  return v.ok() ? v->value("jobId", "") : "";
}

// The peaks of the decode the analysis makes, computed here from FFmpeg's
// own output with the record's bucket size.
std::vector<float> independent_peaks(const std::string& clip, std::uint64_t bucket) {
  // The first audio stream is turned into mono 32-bit floats at 8000 samples a second, with gaps
  // in its timestamps filled, so a sample's index stands for its time.
  const std::string cmd = "ffmpeg -v error -nostdin -i '" + clip +
                          "' -map 0:a:0 -af aresample=async=1:first_pts=0 -vn -ac 1 -ar 8000 -f f32le pipe:1";
  FILE* pipe = ::popen(cmd.c_str(), "r");
  std::vector<float> peaks;
  float max = 0;
  std::uint64_t in = 0;
  float sample;
  // One whole 4-byte sample is read at a time, so a cut-off sample at the end of the stream
  // finishes the loop without being counted.
  while (std::fread(&sample, 4, 1, pipe) == 1) {
    // A NaN or infinite sample can't raise the peak but still takes its place in the bucket, which
    // keeps later buckets aligned. Loudness is the absolute value held to 1, so -0.7 counts as 0.7
    // and 2.0 as 1.0.
    if (std::isfinite(sample)) max = std::max(max, std::min(std::fabs(sample), 1.0f));
    if (++in == bucket) {
      peaks.push_back(max);
      max = 0;
      in = 0;
    }
  }
  // A last bucket that isn't full still gives a peak: 5 samples in buckets of 2 make 3 peaks.
  if (in > 0) peaks.push_back(max);
  EXPECT_EQ(::pclose(pipe), 0);
  return peaks;
}

// Reads the width from the PNG header: 8 bytes of signature, then the first chunk's 4-byte length
// and 4-byte type, put it at offset 16, high byte first. Anything shorter than 24 bytes, where the
// width and height end, gives 0.
std::uint32_t png_width(const std::string& bytes) {
  if (bytes.size() < 24) return 0;
  const auto* b = reinterpret_cast<const unsigned char*>(bytes.data()) + 16;
  return (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) | b[3];
}

TEST_F(PackageFixture, AnalysisOfAClipWithAToneEndToEnd) {
  const std::string clip = make_clip("tone.mp4",
                                     "-f lavfi -i testsrc=size=1280x720:rate=30:duration=12 "
                                     "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=12",
                                     "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -shortest");
  const std::string fp = fingerprint_of(clip);
  const std::string args = request(root, clip, "a1", fp, 12'000'000, true, true);
  const std::string reply = call("nle_analyze_asset", args);
  // rfind from position 0 matches only at the start of the text, so this asks whether the reply
  // begins with ERR.
  ASSERT_EQ(reply.rfind("ERR", 0), std::string::npos) << reply;
  const std::string id = job_id_of(reply);
  // The record, the thumbnail and the full list of events are there to be read only once the job
  // has reached its final phase.
  const JobProgress done = wait_terminal(id);
  ASSERT_EQ(done.phase, "completed") << done.error.value_or("");
  const auto paths = analysis_cache_paths(root, "a1");
  EXPECT_EQ(done.output_path, paths.record);
  ASSERT_TRUE(done.resource_url.has_value());

  // 0 while running, 35 once the still is out, 100 at the end.
  std::vector<double> running;
  // Only events of the running phase are collected, so the final 100 is checked apart from them.
  // Steps between 0 and 35 or after 35 are allowed as long as progress never goes back.
  for (const auto& e : events_of(id))
    if (e.value("phase", "") == "running") running.push_back(e.value("completed", -1.0));
  ASSERT_FALSE(running.empty());
  EXPECT_EQ(running.front(), 0.0);
  EXPECT_NE(std::find(running.begin(), running.end(), 35.0), running.end());
  EXPECT_TRUE(std::is_sorted(running.begin(), running.end()));
  EXPECT_EQ(events_of(id).back().value("completed", -1.0), 100.0);

  // The clip is 1280 wide, so a width of 320 shows that the still was scaled down.
  EXPECT_EQ(png_width(media::testing::read_file(paths.thumbnail)), 320u);
  auto record = load_cached_asset_analysis(root, "a1", fp);
  ASSERT_TRUE(record.ok());
  EXPECT_EQ(record->thumbnail_path, paths.thumbnail);
  EXPECT_EQ(record->waveform_path, paths.record);
  EXPECT_EQ(record->waveform_bucket_samples, initial_waveform_bucket(12'000'000));
  // The floats are compared exactly, so the fold above has to treat odd samples, the clamp and the
  // last short bucket just as the job does.
  EXPECT_EQ(record->peaks, independent_peaks(clip, record->waveform_bucket_samples));
  // Twelve seconds at 8000 samples a second are 96,000 samples, and the bucket for that length is
  // 1, so there is nearly one peak per sample. The bound leaves some room for the decoded length.
  EXPECT_GT(record->peaks.size(), 90'000u);
  EXPECT_GT(*std::max_element(record->peaks.begin(), record->peaks.end()), 0.1f);  // the tone, not silence
  {
    auto store = media::resolve_local_media_grants_dir();
    ASSERT_TRUE(store.ok());
    auto url = publish_project_image_url(*registry(), token, root, paths.thumbnail, *store);
    EXPECT_TRUE(url.ok()) << url.error().code;
  }

  // The same content again: answered from the package at once.
  const std::string again = call("nle_analyze_asset", args);
  // This reply is itself a finished progress, so there is no job to wait for: it is at 100, can't
  // be cancelled and names the same record as the first run.
  auto cached = json::parse_value(again).value();
  EXPECT_EQ(cached.value("phase", ""), "completed") << again;
  EXPECT_EQ(cached.value("completed", 0.0), 100.0);
  EXPECT_EQ(cached.value("cancellable", true), false);
  EXPECT_EQ(cached.value("outputPath", ""), paths.record);

  const std::string stored = call("nle_get_asset_analysis",
                                  json::Value{{"projectPath", root}, {"assetId", "a1"}, {"fingerprint", fp}}.dump());
  auto value = json::parse_value(stored);
  ASSERT_TRUE(value.ok()) << stored;
  EXPECT_EQ(value->value("thumbnailPath", ""), paths.thumbnail);
  // The thumbnail is the single resource listed, although the record has a waveform path too.
  ASSERT_EQ((*value)["mediaResources"].size(), 1u);
  EXPECT_EQ((*value)["mediaResources"][0].value("path", ""), paths.thumbnail);
  EXPECT_TRUE((*value)["mediaResources"][0].value("resourceUrl", "").starts_with("vexlo-media:"))
      << (*value)["mediaResources"][0].dump();
  EXPECT_EQ((*value)["peaks"].size(), record->peaks.size());
}

// Each bad request is answered with its error in the reply itself, and the job count at the end
// shows that none of them got as far as registering a job.
TEST_F(PackageFixture, AnalysisRequestChecks) {
  const std::string clip =
      make_clip("short.mp4", "-f lavfi -i testsrc=size=64x36:rate=10:duration=1", "-c:v libx264 -pix_fmt yuv420p");
  const std::string fp = fingerprint_of(clip);
  struct Case {
    std::string args;
    std::string error;
  };
  // Each row spoils one thing in a request that is otherwise in order: a fingerprint of 63
  // characters, one of 64 whose last isn't a hex digit, an id one over the limit of 160, an id
  // with a dot, no stream to analyze, and a path with no file.
  const Case cases[] = {
      {request(root, clip, "a1", fp.substr(1), 1'000'000, true, false), "Media analysis fingerprint is invalid"},
      {request(root, clip, "a1", fp.substr(1) + "g", 1'000'000, true, false), "Media analysis fingerprint is invalid"},
      {request(root, clip, std::string(161, 'a'), fp, 1'000'000, true, false), "Asset cache id is invalid"},
      {request(root, clip, "a.1", fp, 1'000'000, true, false), "Asset cache id is invalid"},
      {request(root, clip, "a1", fp, 1'000'000, false, false), "Media analysis requires video or audio"},
      {request(root, dir / "missing.mp4", "a1", fp, 1'000'000, true, false), "Media analysis source is offline"},
  };
  for (const Case& c : cases) EXPECT_EQ(call("nle_analyze_asset", c.args), "ERR " + c.error) << c.args;
  EXPECT_EQ(state->job_count(), 0u);
}

// Without audio the job still completes and stores a record. Its waveform path is absent, the
// bucket size is 0 and the peaks are empty, while the sample rate keeps its usual 8000.
TEST_F(PackageFixture, VideoOnlyAnalysisWritesAnEmptyWaveform) {
  const std::string clip =
      make_clip("mute.mp4", "-f lavfi -i testsrc=size=160x90:rate=10:duration=2", "-c:v libx264 -pix_fmt yuv420p");
  const std::string fp = fingerprint_of(clip);
  const std::string id = job_id_of(call("nle_analyze_asset", request(root, clip, "v1", fp, 2'000'000, true, false)));
  ASSERT_EQ(wait_terminal(id).phase, "completed");
  auto record = load_cached_asset_analysis(root, "v1", fp);
  ASSERT_TRUE(record.ok());
  EXPECT_FALSE(record->waveform_path.has_value());
  EXPECT_EQ(record->waveform_bucket_samples, 0u);
  EXPECT_TRUE(record->peaks.empty());
  EXPECT_EQ(record->waveform_sample_rate, 8000u);
}

TEST(AnalysisArguments, ThumbnailTimeAndCommandLine) {
  // The still is taken from the middle of the clip, so 9 seconds give 4.5, and a length of zero
  // gives the first frame.
  EXPECT_EQ(thumbnail_time_us(9'000'000), 4'500'000u);
  EXPECT_EQ(thumbnail_time_us(10'000'000), 5'000'000u);
  EXPECT_EQ(thumbnail_time_us(0), 0u);
  fs::UniqueFd none;
  // Microseconds are written as seconds with six decimals, so 1,234,567 becomes 1.234567. With -ss
  // ahead of -i FFmpeg seeks in the input instead of decoding up to that time, and the -2 keeps
  // the picture's shape with an even height, 180 for a 1280 by 720 source.
  auto args = build_thumbnail_args(media::MediaInputPath{"/in.mp4"}, 1'234'567, none).value();
  EXPECT_EQ(args, (std::vector<std::string>{"-ss", "1.234567", "-i", "/in.mp4", "-frames:v", "1", "-vf", "scale=320:-2",
                                            "-an", "-f", "image2pipe", "-vcodec", "png", "pipe:1"}));
  // Trailing zeros are kept, so the fraction has six digits even for 2.5 seconds.
  EXPECT_EQ(build_thumbnail_args(media::MediaInputPath{"/in.mp4"}, 2'500'000, none).value()[1], "2.500000");
}

}  // namespace
}  // namespace vexlo::nle
