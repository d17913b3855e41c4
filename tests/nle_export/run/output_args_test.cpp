// Export output arguments: the frame-exact duration table, the argument lists
// of both formats, the GIF request refusals, and MP4 and GIF commands run by
// real FFmpeg on a generated graph, counting the frames that come out.
#include <gtest/gtest.h>

#include "../../core/tool_run.h"
#include "vexlo/nle/export/run/output_args.h"

namespace vexlo::nle {

using vexlo::nle::export_run::ExportFilterPlan;
using vexlo::nle::export_run::build_gif_export_args;
using vexlo::nle::export_run::build_mp4_export_args;
using vexlo::nle::export_run::export_duration_text;
using vexlo::nle::export_run::export_pixel_format;
using vexlo::nle::export_run::validate_gif_export_request;

namespace {

using Args = std::vector<std::string>;
using testing::count_frames;
using testing::run_tool;
using testing::scratch_dir;
using testing::spit;

// The time is rounded up to whole frames, at least one, and the length of those frames is then
// rounded up to a microsecond. 1'010'000 us at 30/1 is 30.3 frames, so 31, which last 1.0333333 s
// and are written as 1.033334.
TEST(ExportOutputArgs, DurationIsAWholeNumberOfFrames) {
  struct Case {
    const char* rate;
    std::uint64_t us;
    const char* text;
  };
  // At 30000/1001 one second is 29.97 frames, so 30, lasting exactly 1.001 s. 0/0 becomes 1/1,
  // where 1.5 s takes two one-second frames. The last row expects the largest signed 64-bit count
  // of microseconds, 9223372036854.775807 s, raised to a whole one-second frame, so a huge time
  // neither wraps nor turns negative.
  const Case cases[] = {
      {"30/1", 5'000'000, "5.000000"},
      {"30/1", 1'010'000, "1.033334"},
      {"30000/1001", 1'000'000, "1.001000"},
      {"30/1", 0, "0.033334"},
      {"30/1", 1, "0.033334"},
      {"60/1", 10'000'000, "10.000000"},
      {"+60/+1", 10'000'000, "10.000000"},
      // Unreadable rates count as 30/1.
      {"25", 1'010'000, "1.033334"},
      {"/1", 1'010'000, "1.033334"},
      {"30/", 1'010'000, "1.033334"},
      {"-30/1", 1'010'000, "1.033334"},
      {"99999999999999999999/1", 1'010'000, "1.033334"},
      // A zero side is raised to 1.
      {"0/0", 1'500'000, "2.000000"},
      {"1/1", 18'446'744'073'709'551'615ull, "9223372036855.000000"},
  };
  for (const Case& c : cases) EXPECT_EQ(export_duration_text(c.rate, c.us), c.text) << c.rate << " " << c.us;
}

// Five seconds of two inputs. A null audio label stands for a silent export; at 30/1 the length is
// exactly 150 frames, so no rounding shows in the text.
ExportFilterPlan plan_of(std::optional<std::string> audio, std::string rate = "30/1") {
  return ExportFilterPlan{{"-i", "a.mp4", "-i", "b.png"}, "vout", std::move(audio), std::move(rate), 5'000'000};
}

TEST(ExportOutputArgs, Mp4ArgumentsInOrder) {
  runtime::MediaCommand command;
  // An argument already present must stay in front: the builder appends to the command and does
  // not replace it.
  command.arguments = {"-hide_banner"};
  build_mp4_export_args(command, plan_of("aout"), "/s/graph.txt", {"-c:v", "libx264", "-crf", "20"}, "/o/out.mp4");
  // The whole list is compared because FFmpeg reads by position: options apply to the file named
  // after them, so the output path must come last. The plan's bare labels gain brackets in -map.
  const Args expected = {"-hide_banner", "-y", "-progress", "pipe:2", "-nostats", "-i", "a.mp4", "-i", "b.png",
                         "-filter_complex_script", "/s/graph.txt", "-map", "[vout]", "-map", "[aout]", "-c:a", "aac",
                         "-b:a", "192k", "-ar", "48000", "-c:v", "libx264", "-crf", "20", "-pix_fmt", "yuv420p",
                         "-color_primaries", "bt709", "-color_trc", "bt709", "-colorspace", "bt709", "-color_range",
                         "tv", "-r", "30/1", "-t", "5.000000", "-movflags", "+faststart", "/o/out.mp4"};
  EXPECT_EQ(command.arguments, expected);
}

TEST(ExportOutputArgs, SilentExportAndRatePassedUnchanged) {
  runtime::MediaCommand command;
  // The duration falls back to 30/1 for this unreadable rate and still gives 5.000000, while -r
  // gets the text as it came.
  build_mp4_export_args(command, plan_of(std::nullopt, "-30/1"), "g", {}, "o");
  const Args& a = command.arguments;
  EXPECT_NE(std::find(a.begin(), a.end(), "-an"), a.end());
  EXPECT_EQ(std::find(a.begin(), a.end(), "-c:a"), a.end());
  EXPECT_EQ(std::count(a.begin(), a.end(), "-map"), 1);
  auto r = std::find(a.begin(), a.end(), "-r");
  ASSERT_NE(r, a.end());
  EXPECT_EQ(*(r + 1), "-30/1");
  // From -r the list runs rate, -t, duration, so the third entry after it is the duration.
  EXPECT_EQ(*(r + 3), "5.000000");
}

TEST(ExportOutputArgs, PixelFormat) {
  // 4:4:4 needs both h264_nvenc as the value of -c:v and lossless as the value of -tune, in either
  // order; one alone stays at 4:2:0.
  EXPECT_EQ(export_pixel_format({"-c:v", "h264_nvenc", "-preset", "p7", "-tune", "lossless"}), "yuv444p");
  EXPECT_EQ(export_pixel_format({"-tune", "lossless", "-c:v", "h264_nvenc"}), "yuv444p");
  EXPECT_EQ(export_pixel_format({"-c:v", "libx264", "-tune", "lossless"}), "yuv420p");
  EXPECT_EQ(export_pixel_format({"-c:v", "h264_nvenc"}), "yuv420p");
  // Both words are present, but neither directly follows its own flag, so they don't count.
  EXPECT_EQ(export_pixel_format({"-c:v", "-tune", "h264_nvenc", "lossless"}), "yuv420p");
}

TEST(ExportOutputArgs, GifArguments) {
  runtime::MediaCommand command;
  // The plan's audio and video labels, rate and duration all stay out of the GIF command: only the
  // graph's [gifout] is mapped, so the graph itself must set length and speed.
  build_gif_export_args(command, plan_of("aout"), "/s/g.txt", "/o/out.gif");
  const Args expected = {"-y",    "-progress", "pipe:2", "-nostats", "-i",   "a.mp4", "-i",
                         "b.png", "-filter_complex_script", "/s/g.txt", "-map", "[gifout]", "-loop", "0",
                         "/o/out.gif"};
  EXPECT_EQ(command.arguments, expected);
}

TEST(ExportOutputArgs, GifRequestCheck) {
  const std::string gpu =
      "VEXLO_FULL_GPU_UNAVAILABLE: GIF palette quantization and encoding run on the CPU, so GIF is not a full-GPU "
      "Vaderaziz export. Select Compatible; eligible scenes may still use GPU composition before the GIF palette "
      "pass.";
  EXPECT_EQ(validate_gif_export_request("d3d11-surfaces", 30, "quality"), gpu);
  // Frame rate and quality are wrong here too, which fixes the order of the checks: pipeline
  // first, then frame rate, then quality. Names match by exact case, so "Compatible" and "Quality"
  // are refused.
  EXPECT_EQ(validate_gif_export_request("d3d11-surfaces", 25, "nope"), gpu);
  EXPECT_EQ(validate_gif_export_request("Compatible", 30, "fast"), gpu);
  EXPECT_EQ(validate_gif_export_request("compatible", 25, "fast"), "NLE GIF export supports 15, 24, or 30 FPS");
  EXPECT_EQ(validate_gif_export_request("compatible", 24, "Quality"), "Unknown NLE export quality");
  for (std::uint32_t fps : {15u, 24u, 30u})
    for (const char* q : {"quality", "balanced", "fast"})
      EXPECT_EQ(validate_gif_export_request("compatible", fps, q), std::nullopt) << fps << q;
}

// The builder's command as FFmpeg runs it: the graph generates its own
// picture and sound, so the output's length is decided by -t alone.
TEST(ExportOutputArgs, RealFfmpegWritesExactlyTheFrames) {
  struct Case {
    const char* rate;
    std::uint64_t us;
    bool audio;
    long long frames;
  };
  const Case cases[] = {
      {"30/1", 1'010'000, true, 31},
      {"30000/1001", 1'000'000, false, 30},
      {"30/1", 0, false, 1},
  };
  const auto dir = scratch_dir("mp4");
  int n = 0;
  for (const Case& c : cases) {
    const std::string script = (dir / ("graph" + std::to_string(n) + ".txt")).string();
    std::string graph = std::string("testsrc=size=64x36:rate=") + c.rate + ",format=yuv420p[vout]";
    // The [aout] chain exists only when the plan below names it, since FFmpeg fails on a mapped
    // label the graph lacks.
    if (c.audio) graph += ";sine=frequency=440:sample_rate=48000[aout]";
    spit(script, graph);
    // The number goes up only here, after the graph's name has used it, so each row's graph and
    // output share one number.
    const std::string out = (dir / ("out" + std::to_string(n++) + ".mp4")).string();
    runtime::MediaCommand command;
    command.arguments = {"ffmpeg", "-nostdin", "-v", "error"};
    ExportFilterPlan plan{{}, "vout", c.audio ? std::optional<std::string>("aout") : std::nullopt, c.rate, c.us};
    build_mp4_export_args(command, plan, script, {"-c:v", "libx264", "-preset", "ultrafast"}, out);
    auto run = run_tool(command.arguments, dir);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(count_frames(out, dir), c.frames) << c.rate << " " << c.us;
  }
}

TEST(ExportOutputArgs, RealFfmpegWritesALoopingGif) {
  const auto dir = scratch_dir("gif");
  const std::string script = (dir / "graph.txt").string();
  // palettegen gives its palette only once its input ends, so duration=1 is needed; without it the
  // run would never finish. One second at 15 fps gives the 15 frames counted below.
  spit(script, "testsrc=size=32x18:rate=15:duration=1,split[a][b];[a]palettegen[p];[b][p]paletteuse[gifout]");
  runtime::MediaCommand command;
  command.arguments = {"ffmpeg", "-nostdin", "-v", "error"};
  build_gif_export_args(command, ExportFilterPlan{{}, "unused", std::nullopt, "15/1", 1'000'000}, script,
                        (dir / "out.gif").string());
  auto run = run_tool(command.arguments, dir);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(count_frames(dir / "out.gif", dir), 15);
  // The NETSCAPE2.0 block with a loop count of 0 (forever).
  const std::string bytes = testing::slurp(dir / "out.gif");
  const auto at = bytes.find("NETSCAPE2.0");
  // Stops here when the block is absent, as npos + 11 would wrap round to a small offset and
  // compare unrelated bytes.
  ASSERT_NE(at, std::string::npos);
  // Skips the 11 characters of the name, then reads the block size 3, the id 1, the two-byte loop
  // count and the closing zero. The explicit length 5 keeps the string from ending at its first
  // zero byte.
  EXPECT_EQ(bytes.substr(at + 11, 5), std::string("\x03\x01\x00\x00\x00", 5));
}

}  // namespace
}  // namespace vexlo::nle
