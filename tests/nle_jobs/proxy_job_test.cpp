// Proxies through their command with real FFmpeg: a capped 720p H.264 MP4
// from a 4K 120 fps source, a VP9 WebM that keeps alpha, the reuse of a
// finished proxy, a cancel mid-encode, and the request checks.
#include <signal.h>

#include <gtest/gtest.h>

#include <fstream>

#include "package_fixture.h"
#include "vexlo/nle/jobs/proxy_job.h"

namespace vexlo::nle {

using vexlo::jobs::JobProgress;
using vexlo::media_probe::run_stream_probe;
using vexlo::nle::media_jobs::EncodeAttempt;
using vexlo::nle::media_jobs::PreflightSize;
using vexlo::nle::media_jobs::ProxyAttemptChoice;
using vexlo::nle::media_jobs::choose_proxy_attempt;
using vexlo::nle::media_jobs::no_proxy_backend_text;
using vexlo::nle::media_jobs::proxy_cache_path;
using vexlo::nle::media_jobs::proxy_preflight_size;
using vexlo::nle::media_jobs::proxy_staging_path;

namespace {

using testing::PackageFixture;
namespace stdfs = std::filesystem;

// Wraps the fields in the "request" object the command takes, with the duration in microseconds.
// It checks nothing, so tests can pass invalid values through it.
std::string request(const std::string& project, const std::string& asset, const std::string& id,
                    const std::string& fingerprint, std::uint64_t duration, const std::string& quality) {
  json::Value r = {{"projectPath", project}, {"assetId", id},         {"assetPath", asset},
                   {"fingerprint", fingerprint}, {"durationUs", duration}, {"quality", quality}};
  return json::Value{{"request", r}}.dump();
}

// An "ERR ..." reply is not JSON, so it is recorded as a failure with its text. The empty object
// returned then lets the caller's value() lookups fall back to their defaults.
json::Value parsed(const std::string& reply) {
  auto v = json::parse_value(reply);
  EXPECT_TRUE(v.ok()) << reply;
  return v.ok() ? *v : json::Value::object();
}

// The encoder candidates tried on this machine's FFmpeg: the first that
// passes its trial is the one run, the failures before it are kept.
TEST(ProxyAttempts, FirstEncoderThatPassesItsTrialIsRun) {
  auto attempt = [](const char* label, std::optional<std::string> encoder) {
    return EncodeAttempt{label, std::move(encoder), {}};
  };
  struct Row {
    const char* name;
    std::vector<std::optional<std::string>> encoders;
    // Index into the list as given; empty when no attempt can be used.
    std::optional<std::size_t> chosen;
    std::vector<std::string> failed;  // labels of the failed trials
  };
  // Trials stop at the first success: in the second row h264_mf is never tried, so it leaves no
  // failure, although the first row shows that it would fail here.
  const Row rows[] = {
      {"media foundation missing, software next", {"h264_mf", "libx264"}, 1, {"a0"}},
      {"software first", {"libx264", "h264_mf"}, 0, {}},
      {"none passes", {"h264_mf", "no-such-encoder"}, std::nullopt, {"a0", "a1"}},
      {"an attempt without an encoder needs no trial", {std::nullopt}, 0, {}},
  };
  for (const Row& row : rows) {
    std::vector<EncodeAttempt> attempts;
    for (const auto& encoder : row.encoders)
      attempts.push_back(attempt(("a" + std::to_string(attempts.size())).c_str(), encoder));
    const ProxyAttemptChoice got = choose_proxy_attempt(attempts, PreflightSize{640, 360});
    EXPECT_EQ(got.chosen, row.chosen) << row.name;
    // Fatal, because the loop below indexes the failures by the expected count.
    ASSERT_EQ(got.failures.size(), row.failed.size()) << row.name;
    // rfind with position 0 tests for a prefix. The exit code and whatever follows it are left
    // open, as they come from FFmpeg.
    for (std::size_t i = 0; i < row.failed.size(); ++i)
      EXPECT_EQ(got.failures[i].rfind(row.failed[i] + ": exited with code ", 0), 0u) << row.name << ": " << got.failures[i];
  }
  // Without a preflight size the first attempt runs untried.
  std::vector<EncodeAttempt> one;
  // h264_mf fails its trial in the first row above, so its being chosen here proves that no trial
  // ran.
  one.push_back(attempt("a0", "h264_mf"));
  EXPECT_EQ(choose_proxy_attempt(one, std::nullopt).chosen, std::optional<std::size_t>(0));
  EXPECT_EQ(no_proxy_backend_text({"a: x", "b: y"}), "No export backend passed preflight: a: x; b: y");
}

// Lists unfinished outputs by looking for ".partial" anywhere in the name, because the real
// extension follows it. The iterator throws when cache/proxies does not exist, so call this once
// the folder is there.
std::vector<std::string> partials(const std::string& root) {
  std::vector<std::string> out;
  for (const auto& e : stdfs::directory_iterator(stdfs::path(root) / "cache/proxies"))
    if (e.path().filename().string().find(".partial") != std::string::npos) out.push_back(e.path().string());
  return out;
}

TEST(ProxyPaths, NamesAndSizes) {
  // Upper case on purpose: the cache path must contain the digest in lower case, so both spellings
  // lead to one cached file.
  const std::string fp(64, 'A');
  EXPECT_EQ(proxy_cache_path("/p", "a1", fp, "performance")->path,
            "/p/cache/proxies/a1-v2-cadence-" + std::string(64, 'a') + "-720p.mp4");
  EXPECT_EQ(proxy_cache_path("/p", "a1", fp, "quality")->height_limit, 1080u);
  EXPECT_EQ(proxy_cache_path("/p", "a1", fp, "compatibility")->path,
            "/p/cache/proxies/a1-v1-alpha-vp9-" + std::string(64, 'a') + ".webm");
  // The staging file lies in the same folder as the finished proxy and keeps .webm at the end,
  // from which FFmpeg can tell the container. "proxy-proxy" is the fixed prefix followed by a job
  // id that starts with "proxy-" itself.
  EXPECT_EQ(proxy_staging_path(*proxy_cache_path("/p", "a1", fp, "compatibility"), "proxy-12-34"),
            "/p/cache/proxies/proxy-proxy-12-34.partial.webm");
  struct Size {
    std::uint32_t limit;
    std::optional<std::uint32_t> w, h;
    std::uint32_t width, height;
  };
  // Sizes fit the height limit, keep the shape and stay even: 1920x1081 under 1080 gives 1920 *
  // 1080 / 1081 = 1918.2, hence 1918. A source below the limit is not enlarged, and an unknown
  // size is taken as 16:9 at the limit.
  const Size sizes[] = {{720, 3840u, 2160u, 1280, 720},
                        {720, 854u, 480u, 854, 480},
                        {1080, 1920u, 1081u, 1918, 1080},
                        {720, std::nullopt, std::nullopt, 1280, 720}};
  for (const Size& s : sizes) {
    const PreflightSize got = proxy_preflight_size(s.limit, s.w, s.h);
    EXPECT_EQ(got.width, s.width) << s.limit;
    EXPECT_EQ(got.height, s.height) << s.limit;
  }
}

TEST_F(PackageFixture, ProxyRequestChecks) {
  const std::string clip =
      make_clip("c.mp4", "-f lavfi -i testsrc=size=64x36:rate=10:duration=1", "-c:v libx264 -pix_fmt yuv420p");
  const std::string fp = fingerprint_of(clip);
  const std::string stranger = dir / "never-admitted.mp4";
  // A byte-for-byte copy with the right fingerprint, so the refusal below can only come from the
  // path not having been admitted.
  media::testing::write_file(stranger, media::testing::read_file(clip));
  struct Case {
    std::string args;
    std::string error;
  };
  // Each row spoils one thing: the letter case of the quality, a digest of 63 digits, one of 64
  // with a non-hex digit, an id of 161 characters, an id with a dot, and a source that was not
  // admitted.
  const Case cases[] = {
      {request(root, clip, "a1", fp, 1'000'000, "Quality"), "Proxy quality is invalid"},
      {request(root, clip, "a1", fp.substr(1), 1'000'000, "quality"), "Proxy fingerprint is invalid"},
      {request(root, clip, "a1", fp.substr(1) + "g", 1'000'000, "quality"), "Proxy fingerprint is invalid"},
      {request(root, clip, std::string(161, 'a'), fp, 1'000'000, "quality"), "Asset cache id is invalid"},
      {request(root, clip, "a.1", fp, 1'000'000, "quality"), "Asset cache id is invalid"},
      {request(root, stranger, "a1", fp, 1'000'000, "quality"), "MEDIA_SOURCE_UNADMITTED"},
  };
  for (const Case& c : cases) EXPECT_EQ(call("nle_generate_proxy", c.args), "ERR " + c.error) << c.args;
  // A refused request must leave no job behind.
  EXPECT_EQ(state->job_count(), 0u);
}

// The FFmpeg the jobs find: the real one, after it has written the video
// encoder of each start to `launches`.
struct EncoderLog {
  // Puts a wrapper script in a tools folder and points VEXLO_FFMPEG_DIR at it for as long as the
  // object lives.
  explicit EncoderLog(const stdfs::path& folder) : launches(folder / "launches.txt") {
    stdfs::create_directories(folder / "tools");
    // The loop remembers the previous argument and logs the one that follows -c:v. exec then
    // replaces the shell with the real FFmpeg, so the process id and exit code the job sees are
    // FFmpeg's own.
    std::ofstream(folder / "tools" / "ffmpeg") << "#!/bin/bash\nprev=\nfor a in \"$@\"; do [ \"$prev\" = -c:v ] && echo \"$a\" >> '"
                                               << launches.string() << "'; prev=$a; done\nexec /usr/bin/ffmpeg \"$@\"\n";
    stdfs::permissions(folder / "tools" / "ffmpeg", stdfs::perms::owner_all);
    std::error_code ec;
    // The probes look for ffprobe in the same folder, so it has to be there too. The error code
    // keeps a link that already exists from throwing.
    stdfs::create_symlink("/usr/bin/ffprobe", folder / "tools" / "ffprobe", ec);
    ::setenv("VEXLO_FFMPEG_DIR", (folder / "tools").c_str(), 1);
  }
  // Runs on an early return from a failed ASSERT as well, so later tests do not inherit the
  // wrapper.
  ~EncoderLog() { ::unsetenv("VEXLO_FFMPEG_DIR"); }
  // One entry per logged start, oldest first. If nothing was logged the file does not exist and
  // the list is empty.
  std::vector<std::string> encoders() const {
    std::ifstream in(launches);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }
  stdfs::path launches;
};

// At 120 fps the proxy's candidates would begin with Media Foundation's
// encoder, which Linux never has: its trial is never started.
TEST_F(PackageFixture, FastFourKSourceBecomesA720p60H264ProxyThenIsReused) {
  const std::string clip = make_clip("fast4k.mp4", "-f lavfi -i testsrc=size=3840x2160:rate=120:duration=0.5",
                                     "-c:v libx264 -preset ultrafast -pix_fmt yuv420p");
  const std::string fp = fingerprint_of(clip);
  // Created after the clip is made and fingerprinted, so the log begins with what the request
  // starts.
  const EncoderLog log(dir / "encoder-log");
  const std::string args = request(root, clip, "a1", fp, 500'000, "performance");
  const json::Value first = parsed(call("nle_generate_proxy", args));
  ASSERT_EQ(first.value("phase", ""), "queued") << first.dump();
  const JobProgress done = wait_terminal(first.value("jobId", ""));
  ASSERT_EQ(done.phase, "completed") << done.error.value_or("");
  const std::string proxy = proxy_cache_path(root, "a1", fp, "performance")->path;
  EXPECT_EQ(done.output_path, proxy);
  ASSERT_TRUE(done.resource_url.has_value());
  // The staging file must be gone once the job has completed.
  EXPECT_TRUE(partials(root).empty());

  auto facts = run_stream_probe(proxy, media::MediaInputPath{proxy});
  ASSERT_TRUE(facts.ok());
  EXPECT_EQ(facts->codec, "h264");
  EXPECT_EQ(facts->width, 1280u);
  EXPECT_EQ(facts->height, 720u);
  ASSERT_TRUE(facts->frame_rate.has_value());
  EXPECT_EQ(facts->frame_rate->numerator / facts->frame_rate->denominator, 60u);
  EXPECT_EQ(log.encoders(), (std::vector<std::string>{"libx264", "libx264"})) << "the trial, then the encode";

  // The same request again finds the finished proxy and is answered as completed at once, with no
  // wait for a job.
  const json::Value again = parsed(call("nle_generate_proxy", args));
  EXPECT_EQ(again.value("phase", ""), "completed") << again.dump();
  EXPECT_EQ(again.value("outputPath", ""), proxy);
  // The default of true makes a missing key fail too.
  EXPECT_EQ(again.value("cancellable", true), false);
}

TEST_F(PackageFixture, AlphaWebmBecomesAVp9ProxyThatKeepsAlpha) {
  const std::string clip =
      make_clip("alpha.webm", "-f lavfi -i color=c=red@0.5:size=64x64:rate=10:duration=0.5,format=yuva420p",
                "-c:v libvpx-vp9 -pix_fmt yuva420p");
  const std::string fp = fingerprint_of(clip);
  const json::Value first = parsed(call("nle_generate_proxy", request(root, clip, "w1", fp, 500'000, "compatibility")));
  const JobProgress done = wait_terminal(first.value("jobId", ""));
  ASSERT_EQ(done.phase, "completed") << done.error.value_or("");
  // The path is worked out from the same project, id and fingerprint rather than read from the
  // reply, so the test also fails if the job writes elsewhere.
  const std::string proxy = proxy_cache_path(root, "w1", fp, "compatibility")->path;
  auto facts = run_stream_probe(proxy, media::MediaInputPath{proxy});
  ASSERT_TRUE(facts.ok());
  EXPECT_EQ(facts->codec, "vp9");
  EXPECT_TRUE(facts->has_alpha);
}

TEST_F(PackageFixture, CancelMidEncodeLeavesNoPartialAndNoProcess) {
  // A minute of 1080p, long enough that the proxy is still encoding when
  // the cancel comes: two seconds encoded, then repeated by stream copy
  // (drawing and encoding all 1800 frames took most of the test's time).
  const std::string piece = make_clip("piece.mp4", "-f lavfi -i testsrc=size=1920x1080:rate=30:duration=2",
                                      "-c:v libx264 -preset ultrafast -crf 40 -pix_fmt yuv420p");
  // 29 extra loops make 30 plays of 2 s, which is the 60,000,000 microseconds given in the
  // request.
  const std::string clip = make_clip("long.mp4", "-stream_loop 29 -i '" + piece + "'", "-c copy");
  const std::string fp = fingerprint_of(clip);
  const json::Value first = parsed(call("nle_generate_proxy", request(root, clip, "l1", fp, 60'000'000, "quality")));
  const std::string id = first.value("jobId", "");
  // Holding the job itself lets the test read its process id while it runs and again after it has
  // ended.
  auto job = state->find(id);
  ASSERT_TRUE(job);
  // Cancel once the encoder has reported progress.
  std::uint32_t encoder = 0;
  // Gives up after 6000 * 20 ms, about two minutes. The process id is read again on each pass, so
  // an earlier child, such as an encoder trial, is not mistaken for the encoder that reports
  // progress.
  for (int i = 0; i < 6000 && (job->snapshot().completed <= 0 || encoder == 0); ++i) {
    encoder = job->child_pid.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Zero must be ruled out before the kill below, since process id 0 addresses the caller's own
  // group and would succeed.
  ASSERT_NE(encoder, 0u);
  ASSERT_EQ(job->snapshot().phase, "running");
  // Shows that a partial file exists before the cancel; without this, its absence afterwards would
  // prove nothing.
  EXPECT_FALSE(partials(root).empty());
  // The reply does not carry the outcome, which is why the test then waits for the job's final
  // phase.
  EXPECT_EQ(call("nle_cancel_job", json::Value{{"jobId", id}}.dump()), "null");
  const JobProgress done = wait_terminal(id);
  EXPECT_EQ(done.phase, "cancelled");
  // A cancel is an outcome of its own and not an error.
  EXPECT_FALSE(done.error.has_value());
  EXPECT_TRUE(partials(root).empty());
  EXPECT_EQ(job->child_pid.load(), 0u);
  // Signal 0 sends nothing and just tests whether the process exists. It would still succeed on an
  // ended child that nobody has waited for, so failure here means that the encoder was also
  // reaped.
  EXPECT_NE(::kill(static_cast<pid_t>(encoder), 0), 0);
  EXPECT_FALSE(stdfs::exists(proxy_cache_path(root, "l1", fp, "quality")->path));
}

}  // namespace
}  // namespace vexlo::nle
