// Saturated colours through the FFmpeg-graph export against the compositor's
// own drawing of the same frames (the editor's preview draws with it): the
// export read back by the real FFmpeg as a player reads it, honouring the
// file's colour tags.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "../render/compositor_fixture.h"
#include "run_fixture.h"
#include "vexlo/nle/export/render/frame_timing.h"
#include "vexlo/nle/export/render/preview_renderer.h"

namespace vexlo::nle::testing {

using vexlo::jobs::JobProgress;
using vexlo::nle::export_render::BgraFrame;
using vexlo::nle::export_render::PreviewFrameRenderer;
using vexlo::nle::export_render::export_frame_times;

namespace {

// Names of their own: the folder's tests are built as one unit.
constexpr std::uint32_t kBarsWidth = 320, kBarsHeight = 180, kBarsFps = 30;
constexpr std::uint64_t kBarsDuration = 1'000'000;

// testsrc2's bars as a recording: untagged, as most tools write one, or
// tagged BT.709 (converted so, as the program's own recorder writes one).
std::string bars_recording(const std::string& name, bool tagged) {
  const stdfs::path path = scratch() / name;
  const std::string tags = tagged ? " -vf scale=out_color_matrix=bt709:out_range=tv -color_primaries bt709 "
                                    "-color_trc bt709 -colorspace bt709 -color_range tv"
                                  : "";
  if (!stdfs::exists(path))
    run_command("ffmpeg -v error -y -f lavfi -i testsrc2=s=320x180:r=30:d=2" + tags +
                " -c:v libx264 -preset ultrafast -qp 0 -pix_fmt yuv420p '" + path.string() + "'");
  return path.string();
}

double luma_of_rgb_psnr(const BgraFrame& drawn, const std::string& rgb) {
  double squared = 0;
  const std::size_t pixels = std::size_t(drawn.width) * drawn.height;
  for (std::size_t i = 0; i < pixels; ++i) {
    const std::uint8_t* p = &drawn.pixels[i * 4];
    const auto at = [&](int c) { return double(static_cast<unsigned char>(rgb[i * 3 + c])); };
    const double d = 0.2126 * (p[2] - at(0)) + 0.7152 * (p[1] - at(1)) + 0.0722 * (p[0] - at(2));
    squared += d * d;
  }
  const double mse = squared / double(pixels);
  return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

double rgb_psnr(const BgraFrame& drawn, const std::string& rgb) {
  double squared = 0;
  const std::size_t pixels = std::size_t(drawn.width) * drawn.height;
  for (std::size_t i = 0; i < pixels; ++i)
    for (int c = 0; c < 3; ++c) {
      const double d = double(drawn.pixels[i * 4 + 2 - c]) - static_cast<unsigned char>(rgb[i * 3 + c]);
      squared += d * d;
    }
  const double mse = squared / double(pixels * 3);
  return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

// The middle of each of the six bars, low in the picture, clear of the
// moving gradient, the counter and the noisy squares.
std::array<std::array<int, 3>, 6> bars_of_bgra(const BgraFrame& f) {
  std::array<std::array<int, 3>, 6> out{};
  const std::uint32_t y = f.height * 9 / 10;
  for (std::uint32_t k = 0; k < 6; ++k) {
    const std::uint8_t* p = &f.pixels[(std::size_t(y) * f.width + f.width * (2 * k + 1) / 12) * 4];
    out[k] = {p[2], p[1], p[0]};
  }
  return out;
}

std::array<std::array<int, 3>, 6> bars_of_rgb(const std::string& rgb, std::uint32_t w, std::uint32_t h) {
  std::array<std::array<int, 3>, 6> out{};
  const std::uint32_t y = h * 9 / 10;
  for (std::uint32_t k = 0; k < 6; ++k) {
    const std::size_t at = (std::size_t(y) * w + w * (2 * k + 1) / 12) * 3;
    for (int c = 0; c < 3; ++c) out[k][c] = static_cast<unsigned char>(rgb[at + c]);
  }
  return out;
}

// `least_luma_db`: the fast preset's encoder settings (CRF 23) cost
// testsrc2's detail some 6 dB at this size (38-39 dB measured where the
// quality preset gives 44-46 dB).
void expect_export_draws_the_compositors_colours(ExportRun& run, const json::Value& doc, const std::string& name,
                                                 const std::string& quality, double least_luma_db) {
  const std::string out = (run.dir / (name + ".mp4")).string();
  auto started = run.start(run.request(doc, out, kBarsWidth, kBarsHeight, kBarsFps, "compatible", quality));
  ASSERT_TRUE(started.ok()) << started.error().message;
  const JobProgress done = run.wait_end(started->job_id);
  ASSERT_EQ(done.phase, "completed") << done.error.value_or("");
  // A player reads the file by its tags: they say what was written.
  EXPECT_EQ(probe_stream(out, "color_space,color_range,color_primaries,color_transfer"),
            "color_range=tv\ncolor_space=bt709\ncolor_transfer=bt709\ncolor_primaries=bt709\n");
  // The editor's preview: the compositor, and any text burnt over its
  // frames by the export's own subtitle filter.
  PreviewFrameRenderer compositor;
  // Frames where testsrc2's moving stripe is clear of the bars' samples.
  for (int n : {3, 10, 17}) {
    const std::uint64_t at = export_frame_times(std::uint64_t(n), kBarsFps, kBarsDuration).sceneTimeUs;
    auto drawn = compositor.render(doc, "s1", at, kBarsWidth, kBarsHeight);
    ASSERT_TRUE(drawn.ok()) << drawn.error().message;
    const std::string rgb = frame_rgb(out, n);
    ASSERT_EQ(rgb.size(), std::size_t(kBarsWidth) * kBarsHeight * 3);
    // In RGB the two differ at the bars' edges by the MP4's 4:2:0 chroma
    // (some 31 dB here), which no H.264 file of the program escapes: not
    // asserted, but printed beside the luma.
    const double luma = luma_of_rgb_psnr(*drawn, rgb);
    std::printf("%s frame %d: luma PSNR %.1f dB (RGB %.1f dB) against the compositor\n", name.c_str(), n, luma,
                rgb_psnr(*drawn, rgb));
    EXPECT_GE(luma, least_luma_db) << "frame " << n;
    const auto expected = bars_of_bgra(*drawn), exported = bars_of_rgb(rgb, kBarsWidth, kBarsHeight);
    for (std::size_t k = 0; k < expected.size(); ++k)
      for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(exported[k][c], expected[k][c], 4) << "frame " << n << " bar " << k << " channel " << c;
  }
}

json::Value bars_document(const std::string& media) {
  return single_clip_doc(media, kBarsDuration, kBarsWidth, kBarsHeight).doc;
}

TEST_F(ExportRun, TheGraphExportKeepsTheCompositorsColoursOfAnUntaggedRecording) {
  const json::Value media = bars_document(bars_recording("bars-untagged-320.mp4", false));
  expect_export_draws_the_compositors_colours(*this, media, "untagged-quality", "quality", 40.0);
  expect_export_draws_the_compositors_colours(*this, media, "untagged-fast", "fast", 35.0);
}

TEST_F(ExportRun, TheGraphExportKeepsTheCompositorsColoursOfABt709Recording) {
  const json::Value media = bars_document(bars_recording("bars-bt709-320.mp4", true));
  expect_export_draws_the_compositors_colours(*this, media, "bt709-quality", "quality", 40.0);
  expect_export_draws_the_compositors_colours(*this, media, "bt709-fast", "fast", 35.0);
}

// The bars without a card through both routes: each file tagged BT.709 as
// it was written, and the red bar red in both as a player reads them.
TEST_F(ExportRun, BothRoutesTagTheirFilesBt709AndKeepTheRedBarRed) {
  const json::Value media = bars_document(bars_recording("bars-untagged-320.mp4", false));
  for (const std::string pipeline : {"compatible", "vaderaziz"}) {
    const std::string out = export_through(media, "bars-" + pipeline, pipeline, kBarsWidth, kBarsHeight);
    EXPECT_EQ(probe_stream(out, "color_space,color_range,color_primaries,color_transfer"),
              "color_range=tv\ncolor_space=bt709\ncolor_transfer=bt709\ncolor_primaries=bt709\n")
        << pipeline;
    const std::string rgb = frame_rgb(out, 10);
    ASSERT_EQ(rgb.size(), std::size_t(kBarsWidth) * kBarsHeight * 3) << pipeline;
    const auto red = bars_of_rgb(rgb, kBarsWidth, kBarsHeight)[0];
    std::printf("%s red bar: %d %d %d\n", pipeline.c_str(), red[0], red[1], red[2]);
    EXPECT_GT(red[0], 200) << pipeline;
    EXPECT_LE(red[1], 5) << pipeline;
    EXPECT_LE(red[2], 5) << pipeline;
  }
}

// A text overlay, which only the graph exports, over the bars: the
// preview's frame and the export's agree on the bars around the letters as
// well as on the letters.
TEST_F(ExportRun, TheGraphExportOfTextOverSaturatedBarsMatchesThePreview) {
  ExportDoc d = single_clip_doc(bars_recording("bars-bt709-320.mp4", true), kBarsDuration, kBarsWidth, kBarsHeight);
  d.seq()["trackIds"] = json::Value::array({"overlay-track-1", "v1"});
  d.asset("text-1", "text", "", {{"location", nullptr}, {"width", kBarsWidth}, {"height", kBarsHeight}});
  const json::Value parameters{{"role", "textOverlay"}, {"text", "Bars"},   {"fontFamily", "Inter Tight"},
                               {"fontWeight", 700},     {"fontSize", 40},   {"color", "#ffffff"},
                               {"x", 0.5},              {"y", 0.4},         {"backgroundOpacity", 0}};
  d.track("overlay-track-1", "overlay",
          {clip("text-clip", "text-1", 0, kBarsDuration, {{"effects", json::Value::array({effect("custom", parameters)})}})});
  expect_export_draws_the_compositors_colours(*this, d.doc, "text-quality", "quality", 40.0);
  // The letters are drawn: white over the bars' middle.
  PreviewFrameRenderer with_text, without;
  auto lettered = with_text.render(d.doc, "s1", 500'000, kBarsWidth, kBarsHeight);
  auto plain = without.render(bars_document(bars_recording("bars-bt709-320.mp4", true)), "s1", 500'000, kBarsWidth,
                              kBarsHeight);
  ASSERT_TRUE(lettered.ok() && plain.ok());
  std::size_t changed = 0;
  for (std::size_t i = 0; i < lettered->pixels.size(); i += 4)
    changed += !std::equal(&lettered->pixels[i], &lettered->pixels[i + 4], &plain->pixels[i]);
  EXPECT_GT(changed, 500u);
}

}  // namespace
}  // namespace vexlo::nle::testing
