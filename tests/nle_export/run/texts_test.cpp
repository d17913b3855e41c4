// Pure parts of the export run: the request record, the dialog's suggested
// name, the trial's copied options, Vulkan discovery parsing and commands,
// frame counts and the progress arithmetic.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "vexlo/core/json.h"
#include "vexlo/nle/export/run/encoder_trial.h"
#include "vexlo/nle/export/run/export_commands.h"
#include "vexlo/nle/export/run/export_progress.h"
#include "vexlo/nle/export/run/export_request.h"
#include "vexlo/nle/export/run/export_routes.h"
#include "vexlo/nle/export/run/vulkan_route.h"

namespace vexlo::nle {

using vexlo::nle::export_run::EtaEstimate;
using vexlo::nle::export_run::GpuScene;
using vexlo::nle::export_run::NleExportRequest;
using vexlo::nle::export_run::VulkanAdapterKind;
using vexlo::nle::export_run::VulkanExportJob;
using vexlo::nle::export_run::VulkanToolchain;
using vexlo::nle::export_run::build_trial_command;
using vexlo::nle::export_run::build_vulkan_export_command;
using vexlo::nle::export_run::build_vulkan_preflight_command;
using vexlo::nle::export_run::chosen_export_path;
using vexlo::nle::export_run::copied_probe_options;
using vexlo::nle::export_run::encoder_completed;
using vexlo::nle::export_run::export_chooser_folder;
using vexlo::nle::export_run::export_dialog_extension;
using vexlo::nle::export_run::export_dialog_filter_name;
using vexlo::nle::export_run::gpu_raster_preserves_aspect;
using vexlo::nle::export_run::lists_token;
using vexlo::nle::export_run::out_time_value;
using vexlo::nle::export_run::parse_rate_fraction;
using vexlo::nle::export_run::parse_vulkan_adapter_line;
using vexlo::nle::export_run::read_last_export_destination;
using vexlo::nle::export_run::suggested_export_file_name;
using vexlo::nle::export_run::write_last_export_destination;
using vexlo::nle::export_plan::export_frame_count;

namespace {

// Gives the typed reader's message, or "<ok>" when the record decodes. The text must itself be
// valid JSON, because the refusals under test come from the second step, the read into the record,
// and not from the parser.
std::string decode_error(const std::string& text) {
  auto value = json::parse_value(text);
  EXPECT_TRUE(value.ok());
  auto r = json::read_value<NleExportRequest>(*value);
  return r.ok() ? std::string("<ok>") : r.error().message;
}

// Six members shared by the object cases, held without braces so that a case can add its own sizes
// and rate after a comma. None of them is optional, and none is wrong, so the error a case sees
// comes from what it adds.
const std::string kFields =
    R"("document":{},"sequenceId":"s","outputPath":"/tmp/o.mp4","pipeline":"compatible","quality":"fast","hardwarePreference":false)";

// In the case with two bad members, sequenceId 5 stands first in the text, yet the error is about
// outputFps: "o" sorts before "s", so outputFps is reached first and the read stops there.
TEST(ExportRequest, DecodingTexts) {
  EXPECT_EQ(decode_error("{" + kFields + R"(,"outputWidth":-1,"outputHeight":2,"outputFps":30})"),
            "invalid value: integer `-1`, expected u32");
  EXPECT_EQ(decode_error("{" + kFields + R"(,"outputWidth":1.5,"outputHeight":2,"outputFps":30})"),
            "invalid type: floating point `1.5`, expected u32");
  // 4294967296 is 2^32, one more than a u32 can hold. It is refused instead of wrapping round to
  // 0.
  EXPECT_EQ(decode_error("{" + kFields + R"(,"outputWidth":4294967296,"outputHeight":2,"outputFps":30})"),
            "invalid value: integer `4294967296`, expected u32");
  EXPECT_EQ(decode_error("{}"), "missing field `document`");
  // An optional member may be left out, but one that is present must still have the right type.
  EXPECT_EQ(decode_error("{" + kFields + R"(,"outputWidth":2,"outputHeight":2,"outputFps":30,"clickSoundEvents":{}})"),
            "invalid type: map, expected a sequence");
  EXPECT_EQ(decode_error("null"), "invalid type: null, expected struct NleExportRequest");
  // The record also decodes from an array, by position. The cases below fix the lengths: 9
  // elements are enough because the last two members are optional, 11 is the full form, and 12 is
  // refused even though the extra elements are harmless.
  EXPECT_EQ(decode_error("[1]"), "invalid length 1, expected struct NleExportRequest with 11 elements");
  EXPECT_EQ(decode_error(R"([{},"s","/o.mp4","compatible","fast",false,2,2,30,null,null,0])"),
            "invalid length 12, expected fewer elements in array");
  EXPECT_EQ(decode_error(R"([{},"s","/o.mp4","compatible","fast",false,2,2,30])"), "<ok>");
  // The tenth element is the click sounds; the eleventh, the caption rasters, is left out and must
  // stay empty.
  auto ten = json::read_value<NleExportRequest>(*json::parse_value(R"([{},"s","/o.mp4","compatible","fast",false,2,2,30,[7]])"));
  ASSERT_TRUE(ten.ok());
  EXPECT_EQ(ten->click_sound_events, std::vector<std::uint64_t>{7});
  EXPECT_FALSE(ten->caption_rasters);
  // Members are read in the byte order of their keys.
  EXPECT_EQ(decode_error(R"({"document":{},"sequenceId":5,"outputPath":"/o","pipeline":"compatible","quality":"fast",)"
                         R"("hardwarePreference":false,"outputWidth":2,"outputHeight":2,"outputFps":"30"})"),
            "invalid type: string \"30\", expected u32");
  // Keys are matched with their case. OutputFps is passed over without an error of its own, so
  // what gets reported is the required member it failed to supply.
  EXPECT_EQ(decode_error("{" + kFields + R"(,"outputWidth":2,"outputHeight":2,"OutputFps":30})"),
            "missing field `outputFps`");
  // An explicit null in an optional member means the same as leaving it out: no value, not an
  // empty list.
  auto both_null = json::read_value<NleExportRequest>(*json::parse_value(
      "{" + kFields + R"(,"outputWidth":2,"outputHeight":2,"outputFps":30,"clickSoundEvents":null,"captionRasters":null})"));
  ASSERT_TRUE(both_null.ok());
  EXPECT_FALSE(both_null->click_sound_events);
  EXPECT_FALSE(both_null->caption_rasters);
}

// Characters such as the colon, quotes and question mark each become one underscore. The results
// fit trimming outer spaces first and trailing dots second: "a:b?. " loses its space, then its
// dot, while "take ." loses only the dot and keeps the space before it. A name of dots alone
// leaves just the extension.
TEST(ExportDialog, SuggestedNames) {
  EXPECT_EQ(suggested_export_file_name(" My: \"Demo\"?. ", "mp4"), "My_ _Demo__.mp4");
  EXPECT_EQ(suggested_export_file_name("a:b?. ", "mp4"), "a_b_.mp4");
  EXPECT_EQ(suggested_export_file_name("...", "gif"), ".gif");
  EXPECT_EQ(suggested_export_file_name("take .", "mp4"), "take .mp4");
  // The format is matched without regard to case and handed back in lower case. It is a bare word,
  // so a leading dot is refused like an unknown format.
  EXPECT_EQ(export_dialog_extension("MP4").value(), "mp4");
  EXPECT_EQ(export_dialog_extension(".mp4").error().message, "NLE export supports MP4 and GIF");
  EXPECT_EQ(export_dialog_extension("webm").error().message, "NLE export supports MP4 and GIF");
}

// A name typed in the chooser without an extension is written as the
// format the chooser was opened for; one with an extension of its own is
// left for the export to take or refuse.
TEST(ExportDialog, ChosenNameWithoutAnExtensionGetsTheFormats) {
  // The dot cases are the delicate ones. A bare dot at the end counts as no extension and is not
  // doubled, the dot that opens .clip belongs to the name, and the dot in the folder v.1 is not
  // looked at. An extension already there keeps its case, and clip.gif stays as it is even when
  // the chooser was opened for MP4.
  const struct {
    const char* chosen;
    const char* extension;
    const char* taken;
  } cases[] = {
      {"/home/a/Videos/clip", "mp4", "/home/a/Videos/clip.mp4"},
      {"/home/a/Videos/clip", "gif", "/home/a/Videos/clip.gif"},
      {"/home/a/Videos/clip.", "mp4", "/home/a/Videos/clip.mp4"},
      {"/home/a/Videos/.clip", "mp4", "/home/a/Videos/.clip.mp4"},
      {"/home/a/v.1/clip", "mp4", "/home/a/v.1/clip.mp4"},
      {"/home/a/Videos/clip.mp4", "mp4", "/home/a/Videos/clip.mp4"},
      {"/home/a/Videos/clip.MP4", "mp4", "/home/a/Videos/clip.MP4"},
      {"/home/a/Videos/clip.gif", "mp4", "/home/a/Videos/clip.gif"},
      {"/home/a/Videos/clip.mov", "mp4", "/home/a/Videos/clip.mov"},
  };
  for (const auto& c : cases) EXPECT_EQ(chosen_export_path(c.chosen, c.extension), c.taken) << c.chosen;
}

TEST(ExportDialog, FilterLabels) {
  EXPECT_EQ(export_dialog_filter_name("mp4"), "MP4");
  EXPECT_EQ(export_dialog_filter_name("gif"), "GIF");
}

TEST(ExportDialog, ChooserFolder) {
  // The process id in the name keeps test programs running at the same time out of each other's
  // folders.
  const std::filesystem::path root = std::filesystem::temp_directory_path() / ("vexlo-chooser-" + std::to_string(::getpid()));
  std::filesystem::create_directories(root / "Videos");
  std::filesystem::create_directories(root / "exports");
  using Path = std::optional<std::filesystem::path>;
  struct Case {
    Path last, videos, want;
  };
  // What counts is whether the folder of the last file exists: a.mp4 is never created, yet exports
  // is chosen. A folder that is gone falls back to the videos folder, and if that is missing too
  // the result is empty, not a path that cannot be opened.
  const Case cases[] = {
      {root / "exports" / "a.mp4", root / "Videos", root / "exports"},
      {root / "gone" / "a.mp4", root / "Videos", root / "Videos"},
      {std::nullopt, root / "Videos", root / "Videos"},
      {std::nullopt, root / "no-videos", std::nullopt},
      {std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(export_chooser_folder(c.last, c.videos), c.want) << c.last.value_or("-") << " " << c.videos.value_or("-");
  std::filesystem::remove_all(root);
}

// The last destination outlives the program; a file that is not what was
// written never opens the chooser somewhere unexpected.
TEST(ExportDialog, LastDestinationKeptAcrossRuns) {
  const std::filesystem::path root =
      std::filesystem::temp_directory_path() / ("vexlo-chooser-memory-" + std::to_string(::getpid()));
  // The data folder does not exist yet, so the write below has to create it as well as the file.
  const std::filesystem::path file = root / "data" / "export-chooser.json";
  // A missing file, as on a first run, reads as no destination.
  EXPECT_FALSE(read_last_export_destination(file));
  ASSERT_TRUE(write_last_export_destination(file, "/home/u/Videos/exports/talk.mp4").ok());
  EXPECT_EQ(read_last_export_destination(file), std::filesystem::path("/home/u/Videos/exports/talk.mp4"));
  std::ifstream written(file);
  const std::string text((std::istreambuf_iterator<char>(written)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, R"({"version":1,"lastDestination":"/home/u/Videos/exports/talk.mp4"})");
  // In order: another version, a path that is not absolute, a missing member, JSON cut off before
  // its closing brace, and an empty file. Each one reads as no destination.
  const char* refused[] = {
      R"({"version":2,"lastDestination":"/home/u/a.mp4"})",
      R"({"version":1,"lastDestination":"relative/a.mp4"})",
      R"({"version":1})",
      R"({"version":1,"lastDestination":"/home/u/a.mp4")",
      "",
  };
  for (const char* bytes : refused) {
    // The stream is a temporary that closes at the end of this statement, so the bytes are on file
    // before the next line reads them.
    std::ofstream(file, std::ios::trunc) << bytes;
    EXPECT_FALSE(read_last_export_destination(file)) << bytes;
  }
  // Leading spaces are legal in JSON and the record after them is good, so the 71680 bytes of
  // padding are the sole reason for the refusal.
  std::ofstream(file, std::ios::trunc) << std::string(70 * 1024, ' ') << R"({"version":1,"lastDestination":"/a.mp4"})";
  EXPECT_FALSE(read_last_export_destination(file)) << "over the read limit";
  std::filesystem::remove_all(root);
}

TEST(EncoderTrial, CopiedOptions) {
  const std::vector<std::string> args{"-i", "x", "-preset", "fast", "-c:v", "libx264", "-preset", "slow", "-an", "out"};
  // The copy follows its own order, not that of the arguments: -c:v comes out ahead of -preset. Of
  // a repeated option the first value is kept, here fast and not slow. Input, output and -an are
  // left behind.
  EXPECT_EQ(copied_probe_options(args), (std::vector<std::string>{"-c:v", "libx264", "-preset", "fast"}));
  // -c:v is the last argument and has no value, so no trial command can be built.
  EXPECT_FALSE(build_trial_command("/usr/bin/ffmpeg", {"-i", "x", "-c:v"}, {64, 36, 30}));
  // The trial encodes 16 generated black frames with the copied encoder options and sends them to
  // the null muxer, so it needs no media and leaves no file. The output name "o" must not be
  // carried over.
  auto trial = build_trial_command("/usr/bin/ffmpeg", {"-c:v", "h264_nvenc", "-pix_fmt", "nv12", "o"}, {64, 36, 30});
  ASSERT_TRUE(trial);
  EXPECT_EQ(trial->arguments,
            (std::vector<std::string>{"-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                                      "color=c=black:s=64x36:r=30", "-frames:v", "16", "-c:v", "h264_nvenc",
                                      "-pix_fmt", "nv12", "-f", "null", "-"}));
}

TEST(Vulkan, AdapterLines) {
  // The bracketed prefix is skipped; then come the index, a colon, the name and the kind in
  // parentheses. The trailing id must not end up in the name.
  auto a = parse_vulkan_adapter_line("[Vulkan @ 0x55] 1: Example GPU (discrete) (0x1234)");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->index, 1u);
  EXPECT_EQ(a->name, "Example GPU");
  EXPECT_EQ(a->kind, VulkanAdapterKind::Discrete);
  // Each of these three lines lacks one thing the parser needs: the bracket, the colon, or a
  // number before the colon.
  EXPECT_FALSE(parse_vulkan_adapter_line("no bracket 1: x"));
  EXPECT_FALSE(parse_vulkan_adapter_line("[a] no colon"));
  EXPECT_FALSE(parse_vulkan_adapter_line("[a] one: x"));
  EXPECT_EQ(parse_vulkan_adapter_line("[a] +2: llvmpipe (cpu)")->kind, VulkanAdapterKind::Cpu);
  // The name must match a whole word. A plain substring search would take gblur_vulkan_x for
  // gblur_vulkan and report a filter that is not there.
  EXPECT_TRUE(lists_token(" V..... gblur_vulkan  Gaussian\n", "gblur_vulkan"));
  EXPECT_FALSE(lists_token(" V..... gblur_vulkan_x  Gaussian\n", "gblur_vulkan"));
}

TEST(Vulkan, CommandLines) {
  VulkanToolchain t;
  t.adapter_index = 3;
  // The closing 1, 0, 0 are deliberately too small. They must come out as a 2x2 frame at rate 1,
  // as the filter text below and the preflight's colour source both show.
  VulkanExportJob job{"/f/ffmpeg", t, {"/m/a.mp4", 0, 12'500'000}, "/o/p.mp4", "fast", 1, 0, 0};
  const auto cmd = build_vulkan_export_command(job);
  // Joining with spaces lets one search check that arguments are neighbours and in the right
  // order.
  const std::string joined = [&] {
    std::string s;
    for (const auto& a : cmd.arguments) s += a + " ";
    return s;
  }();
  EXPECT_NE(joined.find("-init_hw_device vulkan=vk:3 -filter_hw_device vk"), std::string::npos);
  // Microseconds become seconds with six decimals: 12500000 gives 12.500000. FFmpeg applies -ss
  // and -t to the input only when they stand before its -i, so their place matters as much as
  // their values.
  EXPECT_NE(joined.find("-ss 0.000000 -t 12.500000 -i /m/a.mp4"), std::string::npos);
  EXPECT_NE(joined.find("libplacebo=w=2:h=2:fps=1/1"), std::string::npos);
  EXPECT_NE(joined.find("-qp 24"), std::string::npos);
  const auto pre = build_vulkan_preflight_command("/f/ffmpeg", t, 1, 0, 0);
  EXPECT_NE(std::find(pre.arguments.begin(), pre.arguments.end(), "color=c=black:s=2x2:r=1"), pre.arguments.end());
}

TEST(ExportNumbers, FrameCountsRatesAndRaster) {
  // A started frame counts as a whole one: 1000000 us at 30 fps is exactly 30 frames, and one
  // microsecond more makes 31. An empty duration still gives one frame.
  EXPECT_EQ(export_frame_count(1'000'000, 30, 1), 30u);
  EXPECT_EQ(export_frame_count(1'000'001, 30, 1), 31u);
  EXPECT_EQ(export_frame_count(0, 30, 1), 1u);
  EXPECT_EQ(export_frame_count(5'000'000, 15, 1), 75u);
  // A plus sign is accepted on either side of the slash, and a missing denominator means 1. A
  // numerator without digits falls back to 30/1.
  EXPECT_EQ(parse_rate_fraction("+30000/+1001"), (std::pair<std::uint64_t, std::uint64_t>{30000, 1001}));
  EXPECT_EQ(parse_rate_fraction("30"), (std::pair<std::uint64_t, std::uint64_t>{30, 1}));
  EXPECT_EQ(parse_rate_fraction("+/1"), (std::pair<std::uint64_t, std::uint64_t>{30, 1}));
  // 1920x1080 and 1280x720 have the same shape, since 1920 * 720 and 1080 * 1280 are both 1382400.
  // A square output does not, and is turned down.
  GpuScene scene{1, 1920, 1080, 1920, 1080, 1, 0};
  EXPECT_TRUE(gpu_raster_preserves_aspect(scene, 1280, 720));
  EXPECT_FALSE(gpu_raster_preserves_aspect(scene, 1280, 1280));
}

TEST(ExportProgress, CompletedAndTimeLeft) {
  // 9.8 s written out of 10 s is reported as 9.4 s, 94% of the total, so the encoder's own figure
  // does not show the job as nearly done. A negative position or a total of zero gives 0.
  EXPECT_EQ(encoder_completed(9'800'000, 10'000'000), 9'400'000);
  EXPECT_EQ(encoder_completed(-5, 10'000'000), 0);
  EXPECT_EQ(encoder_completed(5, 0), 0);
  // The estimate keeps state from call to call, so the order of these updates matters. The
  // arguments are output written in us, elapsed time in ms and total output in us; the first two
  // samples yield no estimate, the third does.
  EtaEstimate eta;
  EXPECT_FALSE(eta.update(1'000'000, 500, 10'000'000));
  EXPECT_FALSE(eta.update(2'000'000, 1000, 10'000'000));
  const auto third = eta.update(3'000'000, 1500, 10'000'000);
  ASSERT_TRUE(third);
  EXPECT_EQ(*third, 3500u);  // 7 s of output left at 2000 us per ms
  // FFmpeg can print N/A in place of a time. That is no value, which is different from a time of
  // 0.
  EXPECT_FALSE(out_time_value("out_time_us=N/A"));
  EXPECT_EQ(out_time_value("out_time_us=42").value(), 42);
}

}  // namespace
}  // namespace vexlo::nle
