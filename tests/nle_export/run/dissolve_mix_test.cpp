// A recording cut in two and joined by a cross-dissolve, exported by the
// Compatible route as the export dialog sends it: every frame of the
// dissolve shows the two pictures mixed, never the card's empty
// background between them, nor two shadows stacked under the cards, and
// the paused preview in the middle of it is
// the export's frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "../render/compositor_fixture.h"
#include "preview_against_export.h"
#include "run_fixture.h"
#include "vexlo/nle/export/render/frame_timing.h"
#include "vexlo/nle/export/render/preview_renderer.h"

namespace vexlo::nle::testing {
namespace {

using vexlo::nle::export_render::PreviewFrameRenderer;
using vexlo::nle::export_render::PreviewPace;
using vexlo::nle::export_render::export_frame_times;

constexpr std::uint32_t kW = 640, kH = 360, kFps = 30;
constexpr std::uint64_t kLength = 2'000'000, kCut = 1'000'000, kDissolve = 500'000;

// The recording's card on a light colour, as an empty card shows it.
json::Value light_card() {
  json::Value card = recording_card();
  card["parameters"]["backgroundType"] = "color";
  card["parameters"]["color"] = "#e8ecf0";
  return card;
}

// The recording whole, or cut at 1 s with a dissolve of 0.5 s across the
// cut (each side's transition over its own edge, as the timeline sets it).
// With `first` the clip before the cut is that footage instead, which ends
// at the cut.
ExportDoc recording(const std::string& media, bool cut, const std::string& first = {}) {
  ExportDoc d;
  d.sequence({"v1"}, kLength, kW, kH);
  d.asset("a1", "video", media, {{"width", kW}, {"height", kH}, {"durationUs", kLength + 1'000'000}});
  if (!first.empty()) d.asset("a0", "video", first, {{"width", kW}, {"height", kH}, {"durationUs", kCut}});
  const json::Value effects = json::Value::array({light_card()});
  if (!cut) {
    d.track("v1", "video", {clip("c1", "a1", 0, kLength, {{"effects", effects}})});
    return d;
  }
  const json::Value dissolve{{"kind", "cross-dissolve"}, {"durationUs", kDissolve}, {"color", nullptr}};
  d.track("v1", "video",
          {clip("c1", first.empty() ? "a1" : "a0", 0, kCut, {{"effects", effects}, {"transitionOut", dissolve}}),
           clip("c2", "a1", kCut, kLength - kCut,
                {{"effects", effects}, {"sourceStartUs", kCut}, {"transitionIn", dissolve}})});
  return d;
}

// The mean luma of the middle of the picture (well inside the card's
// padding) in a yuv420 frame.
double picture_luma(const std::string& planes) {
  double sum = 0;
  std::size_t n = 0;
  for (std::uint32_t y = kH / 4; y < kH * 3 / 4; ++y)
    for (std::uint32_t x = kW / 4; x < kW * 3 / 4; ++x, ++n)
      sum += static_cast<unsigned char>(planes[std::size_t(y) * kW + x]);
  return n > 0 ? sum / double(n) : 0;
}

// The mean luma of the card's shadow: a band of rows just below the card's
// bottom edge, across its middle.
double shadow_luma(const std::string& planes) {
  double sum = 0;
  std::size_t n = 0;
  for (std::uint32_t y = 334; y < 346; ++y)
    for (std::uint32_t x = kW / 4; x < kW * 3 / 4; ++x, ++n) sum += static_cast<unsigned char>(planes[std::size_t(y) * kW + x]);
  return n > 0 ? sum / double(n) : 0;
}

using DissolveMix = ExportRun;

// The export's frames of the dissolve, each held to the range of the
// unedited recording's picture luma: the card's empty background is far
// lighter than the recording, and a mix of two of its frames stays within
// its frames' own range.
void expect_mixed(const std::vector<std::string>& film, double low, double high) {
  const double margin = 3;
  for (std::size_t n = (kCut - kDissolve) * kFps / 1'000'000; n <= (kCut + kDissolve) * kFps / 1'000'000; ++n) {
    const double luma = picture_luma(film[n]);
    EXPECT_GE(luma, low - margin) << "frame " << n;
    EXPECT_LE(luma, high + margin) << "frame " << n << " shows the card between the pictures";
  }
}

TEST_F(DissolveMix, EveryFrameOfTheDissolveMixesTheTwoPicturesAndThePausedPreviewIsTheExports) {
  const std::string media_file = media("dissolve-rec", std::to_string(kW) + "x" + std::to_string(kH), 3);
  const std::vector<std::string> whole = export_planes(
      export_through(recording(media_file, false).doc, "dissolve-whole", "compatible", kW, kH), kW, kH);
  const std::size_t frames = kLength * kFps / 1'000'000;
  ASSERT_EQ(whole.size(), frames);
  double low = 255, high = 0;
  for (const std::string& f : whole) {
    low = std::min(low, picture_luma(f));
    high = std::max(high, picture_luma(f));
  }
  const ExportDoc cut = recording(media_file, true);
  const std::vector<std::string> film =
      export_planes(export_through(cut.doc, "dissolve-cut", "compatible", kW, kH), kW, kH);
  ASSERT_EQ(film.size(), frames) << "the dissolve changed the export's length";
  expect_mixed(film, low, high);
  // The card's shadow beneath it stays the clips' own on every frame: the
  // incoming card casts none while the clip before it lies beneath with
  // its shadow (two stacked darkened the frame there, by 28 of luma).
  double shadow_low = 255, shadow_high = 0;
  for (const std::string& f : whole) {
    shadow_low = std::min(shadow_low, shadow_luma(f));
    shadow_high = std::max(shadow_high, shadow_luma(f));
  }
  for (std::size_t n = 0; n < film.size(); ++n) {
    EXPECT_GE(shadow_luma(film[n]), shadow_low - 3) << "frame " << n << " stacks two shadows";
    EXPECT_LE(shadow_luma(film[n]), shadow_high + 3) << "frame " << n;
  }
  // Footage that ends at the cut holds its last frame beneath the fade.
  const std::string short_file = media("dissolve-short", std::to_string(kW) + "x" + std::to_string(kH), 1);
  const std::vector<std::string> held =
      export_planes(export_through(recording(media_file, true, short_file).doc, "dissolve-held", "compatible", kW, kH),
                    kW, kH);
  ASSERT_EQ(held.size(), frames);
  {
    SCOPED_TRACE("footage that ends at the cut");
    expect_mixed(held, low, high);
  }
  // The paused preview in the middle of the dissolve, drawn as the export
  // draws it.
  const std::uint64_t middle = (kCut + kDissolve / 2) * kFps / 1'000'000;
  PreviewFrameRenderer preview;
  auto shown = preview.render(cut.doc, "s1", export_frame_times(middle, kFps, kLength).sceneTimeUs, kW, kH, {},
                              PreviewPace::Paused);
  ASSERT_TRUE(shown.ok()) << shown.error().message;
  const std::vector<std::string> planes = preview_planes(dir, {*shown}, kW, kH);
  ASSERT_EQ(planes.size(), 1u);
  const test_yuv::PlanePsnr db = test_yuv::yuv420_psnr(planes[0], film[middle], kW, kH);
  std::printf("dissolve: picture luma %.1f to %.1f unedited; paused frame %zu at %.2f dB Y\n", low, high,
              std::size_t(middle), db.y);
  EXPECT_GE(db.y, 40.0);
}

}  // namespace
}  // namespace vexlo::nle::testing
