// The export helpers: the preset and custom background images, the rounded
// mask, the colour normalisation step, the FFmpeg error summary and the GIF
// palette pass.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "vexlo/nle/export/plan/export_helpers.h"

namespace vexlo::nle {

using vexlo::nle::export_plan::GraphUnderConstruction;
using vexlo::nle::export_plan::append_bt709_conversion;
using vexlo::nle::export_plan::append_gif_palette_args;
using vexlo::nle::export_plan::append_master_color_normalization;
using vexlo::nle::export_plan::ffmpeg_failure_reason;
using vexlo::nle::export_plan::kFailureReasonLimit;
using vexlo::nle::export_plan::kPresetBackgroundCount;
using vexlo::nle::export_plan::preset_background_file_name;
using vexlo::nle::export_plan::resolve_presentation_background_image;
using vexlo::nle::export_plan::rounded_rect_mask_expression;
using vexlo::nle::export_plan::summarize_ffmpeg_stderr;

namespace {

using json::Value;
namespace stdfs = std::filesystem;

// Builds the least a background lookup needs here: one sequence, s1, with no tracks and the given
// type and value under its presentationComposition. A test that asks for any other sequence id
// gets the invalid-sequence error.
Value document_with_background(const std::string& type, const std::string& value) {
  Value parameters{{"backgroundType", type}, {"backgroundValue", value}};
  Value sequence{{"id", "s1"}, {"trackIds", Value::array()}};
  sequence["presentationComposition"] = Value{{"backgroundParameters", parameters}};
  Value doc = Value::object();
  doc["sequences"]["s1"] = sequence;
  doc["tracks"] = Value::object();
  return doc;
}

TEST(ExportHelpers, PresetAndCustomBackgroundTable) {
  const stdfs::path dir = stdfs::temp_directory_path() / ("nle-backgrounds-" + std::to_string(::getpid()));
  stdfs::create_directories(dir);
  // Presets count from zero and file names from one, so these files serve presets 0, 7 and 34.
  // image-02.webp is left out on purpose, for the preset 1 case.
  for (const char* name : {"image-01.webp", "image-08.webp", "image-35.webp", "custom.png"})
    std::ofstream(dir / name) << "x";
  // A working folder's copy is never used: only the installed folder counts.
  stdfs::create_directories(dir / "src/assets/presentation-backgrounds/image");
  std::ofstream(dir / "src/assets/presentation-backgrounds/image/image-02.webp") << "x";
  const auto previous = stdfs::current_path();
  // With the scratch folder as the working folder, a lookup relative to it would find the
  // image-02.webp written just above, and the preset 1 case would no longer report it missing.
  stdfs::current_path(dir);
  struct Case {
    std::string type, value;
    // Empty when the call succeeds but gives no image, as for a gradient, whose out-of-range
    // preset number 99 is not an error.
    std::optional<std::string> file;  // resolved file name, or the error text
    bool ok;
  } cases[] = {
      {"image", "preset-image:0", "image-01.webp", true},
      {"image", "preset-image:34", "image-35.webp", true},
      {"image", "preset-image:+7", "image-08.webp", true},
      {"image", "preset-image:35", "Image background preset 35 does not exist", false},
      {"image", "preset-image:1", "Bundled image background is missing: image-02.webp", false},
      {"image", "preset-image:", "Custom image background is offline", false},
      {"image", "preset-image:x", "Custom image background is offline", false},
      {"image", "preset-image:+", "Custom image background is offline", false},
      {"image", (dir / "custom.png").string(), "custom.png", true},
      {"image", (dir / "gone.png").string(), "Custom image background is offline", false},
      {"gradient", "preset-image:99", std::nullopt, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    auto r = resolve_presentation_background_image(dir, document_with_background(c.type, c.value), "s1");
    ASSERT_EQ(r.ok(), c.ok) << (r.ok() ? "" : r.error().message);
    // A failing row must hold its message in file, since it is dereferenced here without a check.
    if (!c.ok) {
      EXPECT_EQ(r.error().message, *c.file);
    } else if (!c.file) {
      EXPECT_FALSE(r->has_value());
    } else {
      ASSERT_TRUE(r->has_value());
      // The first star opens the result and the second the optional path inside it.
      EXPECT_EQ(stdfs::path(**r), dir / *c.file);
    }
  }
  // With no installed folder the preset counts as missing, although image-01.webp lies in the
  // current working folder at this point.
  EXPECT_EQ(resolve_presentation_background_image(std::nullopt, document_with_background("image", "preset-image:0"), "s1")
                .error()
                .message,
            "Bundled image background is missing: image-01.webp");
  // The value x would itself be refused as an offline custom image, so this message shows that the
  // sequence is checked first.
  EXPECT_EQ(resolve_presentation_background_image(dir, document_with_background("image", "x"), "s2").error().message,
            "Export sequence is invalid");
  // The working folder is process-wide, so it is put back before the scratch folder is deleted;
  // later tests would otherwise start in a folder that is gone.
  stdfs::current_path(previous);
  stdfs::remove_all(dir);
}

TEST(ExportHelpers, BuiltPresetImagesAreWebP) {
  const char* build = std::getenv("VEXLO_BUILD_DIR");
  if (build == nullptr) GTEST_SKIP() << "outside the build";
  const stdfs::path dir = stdfs::path(build) / "presentation-backgrounds";
  for (std::uint64_t n = 0; n < kPresetBackgroundCount; ++n) {
    // Each number below the count must have a name, as the optional is dereferenced unchecked.
    const stdfs::path file = dir / *preset_background_file_name(n);
    std::ifstream in(file, std::ios::binary);
    char head[12] = {};
    // A WebP file starts with RIFF, a four-byte size and WEBP. Reading twelve bytes also fails on
    // a shorter or absent file, and the size is not compared because it differs from file to file.
    ASSERT_TRUE(in.read(head, sizeof head)) << file;
    EXPECT_EQ(std::string(head, 4), "RIFF");
    EXPECT_EQ(std::string(head + 8, 4), "WEBP");
  }
  // The first number past the last preset. Raising the count above 35 would make the loop demand a
  // name that this line forbids.
  EXPECT_EQ(preset_background_file_name(35), std::nullopt);
}

TEST(ExportHelpers, RoundedMaskAndNormalization) {
  EXPECT_EQ(rounded_rect_mask_expression(0, "300", "200"), std::nullopt);
  // The radius is held to half the shorter side: for 300 by 200 that is min(24, 100), so 24
  // stands.
  const std::string r = "min(24.000000,min((300),(200))/2)";
  // Worked along the middle row with radius 24: at the centre both powers are 0, giving
  // 24/4.5+0.5, clipped to 1. At 150 from the centre the first term is (150-126)/24 = 1, giving
  // 0.5, so the edge is half covered.
  EXPECT_EQ(*rounded_rect_mask_expression(24, "300", "200"),
            "clip((1-(pow(max(0,abs(X+0.5-W/2)-((300)/2-(" + r + ")))/(" + r + "),4.5)+pow(max(0,abs(Y+0.5-H/2)-((200)/2-(" + r +
                ")))/(" + r + "),4.5)))*(" + r + ")/4.5+0.5,0,1)");
  // The step reads the label the graph ends on, appends its chain after a semicolon and leaves its
  // own output as the new label.
  GraphUnderConstruction g{"[0:v]null[vout]", "vout"};
  append_master_color_normalization(g);
  EXPECT_EQ(g.label, "master-vout");
  // The graph's RGB canvas leaves it once, converted to the file's BT.709.
  EXPECT_EQ(g.graph, "[0:v]null[vout];[vout]"
                     "scale=in_color_matrix=bt709:out_color_matrix=bt709:out_range=tv:flags=lanczos+accurate_rnd+"
                     "full_chroma_int,format=yuv444p,scale=flags=bilinear+accurate_rnd:out_h_chr_pos=0,format=yuv422p,"
                     "scale=flags=area+accurate_rnd,format=yuv420p,setparams=colorspace=bt709:color_primaries=bt709:"
                     "color_trc=bt709:range=tv[master-vout]");
  // For an encoder that takes full colour it stays 4:4:4.
  GraphUnderConstruction full{"[0:v]null[vout]", "vout"};
  // False leaves out the two chroma-halving scales, but the BT.709 tags are still set at the end.
  append_master_color_normalization(full, false);
  EXPECT_EQ(full.graph, "[0:v]null[vout];[vout]"
                        "scale=in_color_matrix=bt709:out_color_matrix=bt709:out_range=tv:flags=lanczos+accurate_rnd+"
                        "full_chroma_int,format=yuv444p,setparams=colorspace=bt709:color_primaries=bt709:color_trc=bt709:"
                        "range=tv[master-vout]");
  // The other presets the same way to 4:2:0: each colour sample sited on
  // its even column, [1 2 1] across, its two rows' mean down.
  GraphUnderConstruction fast{"[0:v]null[vout]", "vout"};
  append_bt709_conversion(fast);
  EXPECT_EQ(fast.label, "bt709-vout");
  EXPECT_EQ(fast.graph, "[0:v]null[vout];[vout]scale=out_color_matrix=bt709:out_range=tv:flags=accurate_rnd+"
                        "full_chroma_int,format=yuv444p,scale=flags=bilinear+accurate_rnd:out_h_chr_pos=0,format=yuv422p,"
                        "scale=flags=area+accurate_rnd,format=yuv420p,setparams=colorspace=bt709:color_primaries=bt709:"
                        "color_trc=bt709:range=tv[bt709-vout]");
}

TEST(ExportHelpers, StderrSummaryTable) {
  EXPECT_EQ(summarize_ffmpeg_stderr(""), "");
  // A single line keeps its leading spaces and loses only the line break.
  EXPECT_EQ(summarize_ffmpeg_stderr("  Error opening input\n"), "  Error opening input");
  std::string twenty;
  // The telling line is third of twenty, well outside the tail that is kept, and has spaces around
  // it and CRLF endings that must not reach the summary.
  for (int i = 1; i <= 20; ++i) twenty += (i == 3 ? "  Cannot allocate memory  " : "line " + std::to_string(i)) + "\r\n";
  std::string expected = "Cannot allocate memory";
  // The telling line comes first, then the last eight lines, 13 to 20.
  for (int i = 13; i <= 20; ++i) expected += " | line " + std::to_string(i);
  EXPECT_EQ(summarize_ffmpeg_stderr(twenty.substr(0, twenty.size() - 2)), expected);
  std::string plain;
  for (int i = 1; i <= 10; ++i) plain += "frame " + std::to_string(i) + "\n";
  // With no telling line, only the last eight of the ten remain.
  EXPECT_EQ(summarize_ffmpeg_stderr(plain.substr(0, plain.size() - 1)),
            "frame 3 | frame 4 | frame 5 | frame 6 | frame 7 | frame 8 | frame 9 | frame 10");
  // Generic lines are passed over for the specific one.
  EXPECT_EQ(summarize_ffmpeg_stderr("Conversion failed!\nNo such file or directory\nok"),
            "Conversion failed! | No such file or directory | ok");
}

TEST(ExportHelpers, FailureReasonTable) {
  struct Case {
    std::string text, reason;
  };
  // The rows run through the order of choice: a specific error wins over a generic one, a generic
  // one over ordinary output after it, and failing both the last line that is not blank is taken.
  // The chosen line is trimmed.
  const Case cases[] = {
      {"", ""},
      {"\n  \n", ""},
      {"ffmpeg version 5.1\n  Invalid encoder option 'foo'  \nConversion failed!\n", "Invalid encoder option 'foo'"},
      {"frame=1\nConversion failed!\nbye\n", "Conversion failed!"},
      {"frame=1\nframe=2", "frame=2"},
      {"a\r\nError opening output file x.mp4.\r\n", "Error opening output file x.mp4."},
  };
  for (const Case& c : cases) EXPECT_EQ(ffmpeg_failure_reason(c.text), c.reason) << c.text;
  // Long lines are cut on a character edge, not inside one.
  const std::string long_line = "Invalid " + std::string(300, 'x');
  EXPECT_EQ(ffmpeg_failure_reason(long_line), long_line.substr(0, kFailureReasonLimit) + "…");
  // The prefix is 8 bytes, so the x run ends at byte kFailureReasonLimit - 1 and the two-byte é
  // straddles the limit. The cut therefore falls one byte early and drops the whole character.
  const std::string wide = "Invalid " + std::string(kFailureReasonLimit - 9, 'x') + "é tail";
  EXPECT_EQ(ffmpeg_failure_reason(wide), wide.substr(0, kFailureReasonLimit - 1) + "…");
}

TEST(ExportHelpers, GifPalettePass) {
  std::vector<std::string> args;
  ASSERT_TRUE(append_gif_palette_args(args, "master.mp4", "15", "balanced", "out.gif").ok());
  // The video is split because palettegen has to see all the frames before paletteuse can draw any
  // with the palette. A loop value of 0 repeats the GIF forever.
  EXPECT_EQ(args, (std::vector<std::string>{
                      "-y", "-progress", "pipe:2", "-nostats", "-i", "master.mp4", "-filter_complex",
                      "[0:v]fps=15:eof_action=pass,split[gif0][gif1];[gif0]palettegen=max_colors=192:stats_mode=diff["
                      "palette];[gif1][palette]paletteuse=dither=sierra2_4a:diff_mode=rectangle[gifout]",
                      "-map", "[gifout]", "-loop", "0", "out.gif"}));
  // The helper appends, so without clearing, index 7 would still be the balanced graph.
  args.clear();
  ASSERT_TRUE(append_gif_palette_args(args, "m.mp4", "15", "quality", "o.gif").ok());
  EXPECT_TRUE(args[7].find("max_colors=256:stats_mode=full") != std::string::npos);
  // Ending right after the dither shows that quality, unlike balanced, sets no diff_mode.
  EXPECT_TRUE(args[7].ends_with("dither=sierra2_4a[gifout]"));
  args.clear();
  EXPECT_EQ(append_gif_palette_args(args, "m.mp4", "15", "best", "o.gif").error().message, "Unknown NLE export quality");
  // An unknown quality is refused before anything is appended.
  EXPECT_TRUE(args.empty());
}

}  // namespace
}  // namespace vexlo::nle
