// The proxy encode command line: its two forms argument by argument, the
// frame-rate cap, and both forms run by real FFmpeg (the H.264 one on a held
// input read from standard input).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "../media/media_test_support.h"
#include "recording_host.h"
#include "vexlo/media/local_media_registry.h"
#include "vexlo/jobs/job_registry.h"
#include "vexlo/jobs/media_runner.h"
#include "vexlo/nle/jobs/proxy_command.h"

namespace vexlo::nle {

using vexlo::jobs::EncoderProgressPolicy;
using vexlo::jobs::JobRegistry;
using vexlo::jobs::supervise_media_process;
using vexlo::media_probe::run_stream_probe;
using vexlo::nle::media_jobs::ProxyEncodeCommand;
using vexlo::nle::media_jobs::build_proxy_encode_command;
using vexlo::nle::media_jobs::kProxyH264Encoder;
using vexlo::nle::media_jobs::proxy_frame_rate_cap;

namespace {

namespace stdfs = std::filesystem;
using media::testing::code_of;
using media::testing::Scratch;
using Args = std::vector<std::string>;

// The arguments both forms share, up to and including the input. "-progress pipe:2" sends the
// progress reports to standard error, the stream whose text the supervisor hands back.
Args head_with(const std::string& input) {
  return {"-y", "-progress", "pipe:2", "-nostats", "-threads", "4", "-filter_threads", "2", "-i", input};
}

// Compares whole argument lists, so a moved or added option fails. Order carries meaning for
// FFmpeg: options before -i apply to the input or globally, those after it to the output.
TEST(ProxyCommand, ArgumentsOfBothForms) {
  struct Case {
    // Empty selects the VP9 form, which keeps alpha.
    std::optional<std::string_view> encoder;
    std::uint32_t height;
    std::optional<std::uint32_t> cap;
    // What stands between the input and the output path; the loop adds both ends.
    Args tail;
  };
  const Args h264_tail = {"-g", "60", "-pix_fmt", "yuv420p", "-fps_mode", "passthrough", "-video_track_timescale",
                          "90000", "-movflags", "+faststart", "-an"};
  // Puts an H.264 tail together. The encoder's own options go between the rate limits and the
  // shared options, and default to those of libx264.
  auto h264 = [&](const std::string& filter, const char* b, const char* max, const char* buf,
                  const char* encoder = "libx264", Args own = {"-preset", "ultrafast"}) {
    Args a = {"-vf", filter, "-c:v", encoder, "-b:v", b, "-maxrate", max, "-bufsize", buf};
    a.insert(a.end(), own.begin(), own.end());
    a.insert(a.end(), h264_tail.begin(), h264_tail.end());
    return a;
  };
  // The bitrate steps up just above 720 lines, from 8M to 16M, and in both tiers maxrate is 1.5
  // times and bufsize twice the bitrate. min(720,ih) keeps smaller sources from being enlarged,
  // and -2 makes the width even. The backslash keeps the comma from ending the filter. A cap adds
  // fps=60 as the last filter.
  const Case cases[] = {
      {kProxyH264Encoder, 720, std::nullopt,
       h264("scale=-2:min(720\\,ih):flags=lanczos,setsar=1,setpts=PTS-STARTPTS", "8M", "12M", "16M")},
      {kProxyH264Encoder, 721, 60,
       h264("scale=-2:min(721\\,ih):flags=lanczos,setsar=1,setpts=PTS-STARTPTS,fps=60", "16M", "24M", "32M")},
      // The encoders' own rate control.
      {"h264_mf", 720, std::nullopt,
       h264("scale=-2:min(720\\,ih):flags=lanczos,setsar=1,setpts=PTS-STARTPTS", "8M", "12M", "16M", "h264_mf",
            {"-rate_control", "pc_vbr", "-scenario", "display_remoting"})},
      {"libopenh264", 720, std::nullopt,
       h264("scale=-2:min(720\\,ih):flags=lanczos,setsar=1,setpts=PTS-STARTPTS", "8M", "12M", "16M", "libopenh264",
            {"-rc_mode", "timestamp", "-allow_skip_frames", "0"})},
      // The VP9 form ignores the limit and the cap, and names its own threads.
      {std::nullopt, 1080, 60,
       {"-map", "0:v:0", "-an", "-sn", "-dn", "-vf", "setsar=1,setpts=PTS-STARTPTS", "-c:v", "libvpx-vp9", "-lossless",
        "1", "-deadline", "realtime", "-cpu-used", "8", "-pix_fmt", "yuva420p", "-auto-alt-ref", "0", "-row-mt", "1",
        "-threads", "2", "-g", "24", "-fps_mode", "passthrough"}},
  };
  for (const Case& c : cases) {
    auto built = build_proxy_encode_command(media::MediaInputPath{"/media/in.mov"}, c.encoder, c.height, "/out.mp4", c.cap);
    ASSERT_TRUE(built.ok());
    Args expected = head_with("/media/in.mov");
    expected.insert(expected.end(), c.tail.begin(), c.tail.end());
    expected.push_back("/out.mp4");
    EXPECT_EQ(built->command.arguments, expected) << c.height;
    EXPECT_FALSE(built->command.below_normal_priority);
    // A plain path is opened by FFmpeg itself, so nothing is to be fed through standard input.
    EXPECT_FALSE(built->stdin_fd.valid());
    // Just the file name is compared, since the folder depends on where FFmpeg is found.
    EXPECT_EQ(stdfs::path(built->command.program).filename(), "ffmpeg");
  }
}

TEST(ProxyCommand, FrameRateCap) {
  struct Case {
    std::optional<FrameRate> rate;
    std::optional<std::uint32_t> cap;
  };
  // The cap starts slightly above 60: 6002/100 = 60.02 is capped and 6001/100 = 60.01 is not. It
  // also ends somewhere between 240 and 300, so a reported 300 is left alone. A zero denominator
  // or a missing rate gives no cap.
  const Case cases[] = {
      {FrameRate{120, 1}, 60u},     {FrameRate{240, 1}, 60u}, {FrameRate{6002, 100}, 60u},
      {FrameRate{6001, 100}, {}},   {FrameRate{60, 1}, {}},   {FrameRate{300, 1}, {}},
      {FrameRate{60000, 1001}, {}}, {FrameRate{120, 0}, {}},  {std::nullopt, {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(proxy_frame_rate_cap(c.rate), c.cap) << (c.rate ? c.rate->numerator : 0);
}

// Runs the built command through the spawn and supervision code the jobs use, with a recording
// host in place of a real one.
struct ProxyEncode : ::testing::Test {
  ProxyEncode() : app(host) {}
  // The filter and the path are quoted with single quotes, so neither may contain one; codec_args
  // is left bare so that the shell splits it. A failed ASSERT returns from this helper alone, and
  // the calling test goes on.
  void make(const std::string& lavfi, const std::string& codec_args, const std::string& path) {
    const std::string cmd = "ffmpeg -v error -nostdin -y -f lavfi -i '" + lavfi + "' " + codec_args + " '" + path + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  }
  // Runs the command as the proxy job does; the tool's exit code.
  std::int32_t encode(ProxyEncodeCommand built) {
    // Takes the command by value, and with it the descriptor of a held input. The total of
    // 1,000,000 only scales progress, so a shorter clip may use it too.
    auto job = state.register_nle_job("proxy", 1'000'000, "ffmpeg").value();
    auto child = runtime::spawn_media_process(built.command, built.stdin_fd.valid() ? built.stdin_fd.get() : -1);
    EXPECT_TRUE(child.ok());
    // ASSERT cannot be used in a function that returns a value, hence the explicit return before
    // the child is touched.
    if (!child.ok()) return -1;
    // Must come after the spawn, which needs the open descriptor; from then on the test process
    // keeps no copy of its own.
    built.stdin_fd.reset();
    EncoderProgressPolicy progress(app, *job, 1'000'000);
    auto out = supervise_media_process(*job, std::move(child).value(), std::chrono::seconds(60), progress);
    EXPECT_TRUE(std::holds_alternative<std::int32_t>(out.exit)) << out.stderr_text;
    // Any other alternative means that the tool did not end with an exit code of its own. -1 then
    // fails the caller's comparison with 0.
    return std::holds_alternative<std::int32_t>(out.exit) ? std::get<std::int32_t>(out.exit) : -1;
  }
  // Declared before app, because members are built in this order and app's constructor takes the
  // host.
  testing::RecordingHost host;
  commands::App app;
  JobRegistry state;
  Scratch dir;
};

// Follows a held source all the way: hold it, probe it through the hold, encode from its
// descriptor, release it, then probe the result.
TEST_F(ProxyEncode, HeldSourceBecomesACappedH264Mp4) {
  const std::string root = dir / "Film.vexlo";
  stdfs::create_directories(root);
  const std::string source = dir / "fast.mp4";
  make("testsrc=size=320x180:rate=120:duration=1", "-c:v libx264 -pix_fmt yuv420p", source);
  media::LocalMediaRegistry registry;
  auto token = *registry.begin_media_owner_epoch("nle-editor", root);
  auto safety = update_safety::UpdateSafety::create();
  auto input = media::hold_immutable_media_input(root, media::testing::held(source, media::MediaKind::Video), registry,
                                                 token, safety);
  ASSERT_TRUE(input.ok()) << code_of(input);

  const auto rate = run_stream_probe(source, &*input).value().frame_rate;
  const std::string output = dir / "proxy.mp4";
  // A height limit of 90 halves the 320x180 source to 160x90, and its 120 FPS brings the cap of
  // 60.
  auto built = build_proxy_encode_command(&*input, kProxyH264Encoder, 90, output, proxy_frame_rate_cap(rate));
  ASSERT_TRUE(built.ok());
  ASSERT_TRUE(built->stdin_fd.valid());
  // The source must reach FFmpeg by descriptor alone, so its name may not show up in any argument.
  for (const std::string& arg : built->command.arguments) EXPECT_EQ(arg.find("fast.mp4"), std::string::npos);
  ASSERT_EQ(encode(std::move(built).value()), 0);
  // Released after the encoder has ended, since the encoder reads from the held file.
  EXPECT_TRUE(media::release_held_media_input(std::move(*input), true).ok());

  auto proxy = run_stream_probe(output, media::MediaInputPath{output});
  ASSERT_TRUE(proxy.ok());
  EXPECT_EQ(proxy->codec, "h264");
  EXPECT_EQ(proxy->width, 160u);
  EXPECT_EQ(proxy->height, 90u);
  ASSERT_TRUE(proxy->frame_rate.has_value());
  // Integer division: 60/1 gives 60, while an NTSC rate of 60000/1001 would give 59 and fail.
  EXPECT_EQ(proxy->frame_rate->numerator / proxy->frame_rate->denominator, 60u);
}

TEST_F(ProxyEncode, AlphaSourceBecomesAVp9WebmThatKeepsIt) {
  const std::string source = dir / "alpha.webm";
  make("color=c=red@0.5:size=32x32:rate=10:duration=0.5,format=yuva420p", "-c:v libvpx-vp9 -pix_fmt yuva420p", source);
  const std::string output = dir / "proxy.webm";
  auto built = build_proxy_encode_command(media::MediaInputPath{source}, std::nullopt, 720, output, std::nullopt);
  ASSERT_TRUE(built.ok());
  ASSERT_EQ(encode(std::move(built).value()), 0);
  auto proxy = run_stream_probe(output, media::MediaInputPath{output});
  ASSERT_TRUE(proxy.ok());
  EXPECT_EQ(proxy->codec, "vp9");
  EXPECT_TRUE(proxy->has_alpha);
}

}  // namespace
}  // namespace vexlo::nle
