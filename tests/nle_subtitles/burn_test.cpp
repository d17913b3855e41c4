// Subtitle files written by the program, burnt by the real FFmpeg at
// 1920 x 1080 through the export plan's filter text.
#include <gtest/gtest.h>

#include <cmath>

#include "caption_fixture.h"
#include "vexlo/nle/subtitles/ass_text.h"
#include "vexlo/nle/subtitles/ass_writer.h"
#include "vexlo/nle/subtitles/cursor_drawing.h"
#include "vexlo/nle/export/plan/export_plan.h"

namespace vexlo::nle::testing {

using vexlo::nle::subtitles::AssWriter;
using vexlo::nle::subtitles::CursorDrawState;
using vexlo::nle::subtitles::ass_header;
using vexlo::nle::subtitles::write_click_shape;
using vexlo::nle::subtitles::write_cursor_drawing;
using vexlo::nle::export_plan::subtitle_filter;

namespace {

// The cue runs from 1 s to 2.5 s, so a frame at 1.4 s shows it and one at 0.4 s must not.
const char* kCue = R"({"cues":[{"startUs":1000000,"endUs":2500000,"text":"Hello world"}]})";
// The three word times adjoin and fill the cue exactly, which gives the word animations a current
// word at every moment of it.
const char* kWords =
    R"({"cues":[{"startUs":200000,"endUs":2800000,"text":"one bright day","words":[{"startUs":200000,"endUs":900000},)"
    R"({"startUs":900000,"endUs":1800000},{"startUs":1800000,"endUs":2800000}]}]})";

// Saves the project beside its output and runs the program on it. The check does not stop the
// test, because a function that returns a value cannot use ASSERT; the path comes back even after
// a failed run.
stdfs::path written(const Doc& doc, const stdfs::path& dir) {
  const ChildRun run = telemetry_ass(doc.save(dir), dir / "telemetry.ass");
  EXPECT_EQ(run.exit, 0) << run.err;
  return dir / "telemetry.ass";
}

std::string filter(const stdfs::path& ass) { return subtitle_filter(ass.string(), std::nullopt); }

TEST(CaptionBurn, DefaultCaptionSitsBottomCentre) {
  const stdfs::path dir = scratch("burn-default");
  Doc doc;
  doc.captions(dir, "t1", kCue, json::Value::object());
  const std::string f = filter(written(doc, dir));
  // 0.4 s into the cue, well past the 120 ms fade-in, so text and box have reached their full
  // strength.
  const Gray g = burn_frame(dir, f, 1.4);
  // Text: white pixels; box: darker than the grey picture.
  int text_min = g.width, text_max = -1, box_bottom = -1, stray = 0;
  for (int y = 0; y < g.height; ++y) {
    for (int x = 0; x < g.width; ++x) {
      const int v = g.at(x, y);
      if (v > 200) text_min = std::min(text_min, x), text_max = std::max(text_max, x);
      // The box's lower edge is read in the middle column only. Values between the two thresholds
      // are blended edges and count as neither text nor box.
      if (v < 100 && x == 960) box_bottom = std::max(box_bottom, y);
      if (y < 900 && v != 128) ++stray;
    }
  }
  // Still -1 if no white pixel was found, in which case the midpoint below would mean nothing.
  ASSERT_GE(text_max, 0);
  EXPECT_NEAR((text_min + text_max) / 2.0, 960, 4);
  // The caption is anchored at y 993.6 and its box border adds 12, which gives 1005.6.
  EXPECT_NEAR(box_bottom + 0.5, 1005.6, 2);
  EXPECT_EQ(stray, 0);
  const Gray before = burn_frame(dir, f, 0.4);
  EXPECT_EQ(std::count_if(before.pixels.begin(), before.pixels.end(), [](char c) { return c != char(128); }), 0);
}

// Asks only that each style gets through the program and FFmpeg and changes more than 100 pixels;
// how a style looks is not judged here.
TEST(CaptionBurn, EveryCaptionKindBurns) {
  const stdfs::path dir = scratch("burn-kinds");
  const json::Value styles[] = {
      json::Value::object(),
      {{"extendedStyle", true}, {"fontFamily", "Georgia"}, {"shadowEnabled", true}, {"outlineWidth", 3},
       {"horizontalAlign", "left"}, {"verticalAlign", "top"}, {"regionBounded", true}},
      {{"wordAnimation", "karaoke"}},
      {{"wordAnimation", "highlight"}, {"extendedStyle", true}},
      {{"wordAnimation", "pop"}},
      {{"wordStagger", "word"}, {"animation", "slide"}, {"animationEasing", "back"}},
      {{"emphasisMode", "longest"}, {"emphasisBackground", "#203040"}, {"extendedStyle", true}},
      {{"animation", "pop"}, {"animationDurationMs", 400}, {"exitAnimation", "slide"}},
  };
  int index = 0;
  for (const json::Value& style : styles) {
    // Each style gets its own folder, since the project, subtitle and frame files have the same
    // names on every run.
    const stdfs::path sub = dir / std::to_string(index++);
    stdfs::create_directories(sub);
    Doc doc;
    doc.captions(sub, "t1", kWords, style);
    const std::string f = filter(written(doc, sub));
    // 1.2 s lies inside the second word, a full second after the cue starts, so even the 400 ms
    // entrance is over.
    const Gray g = burn_frame(sub, f, 1.2);
    EXPECT_GT(std::count_if(g.pixels.begin(), g.pixels.end(), [](char c) { return c != char(128); }), 100)
        << style.dump();
  }
}

TEST(CaptionBurn, CursorStylesClicksAndOverlaysBurn) {
  const stdfs::path dir = scratch("burn-cursors");
  write_text(dir / "telemetry.json",
             R"({"cursorSamples":[{"timeMs":0,"x":0.1,"y":0.2,"visible":true},{"timeMs":2000,"x":0.9,"y":0.8,"visible":true}],)"
             R"("clicks":[{"timeMs":400,"x":0.5,"y":0.5,"button":"left"}]})");
  Doc doc(1'000'000);
  // The video file is only named, not created: the subtitle run works from the size given here and
  // the telemetry.
  doc.asset("video", "video", (dir / "screen.mp4").string(), {{"width", 1920}, {"height", 1080}});
  doc.asset("tele", "telemetry", (dir / "telemetry.json").string());
  int i = 0;
  // One track per style, all over the same second, so a single frame holds every cursor. The ids
  // must differ because tracks are stored by id.
  for (const char* style : {"vexlo", "dot", "sleek", "system", "outline", "crosshair"}) {
    const std::string id = "v" + std::to_string(i++);
    doc.track(id, "video",
              {clip("c" + id, "video", 0, 1'000'000,
                    {effect("cursor", {{"telemetryAssetId", "tele"}, {"style", style}, {"motionBlur", 2}}),
                     effect("click", {{"telemetryAssetId", "tele"}})})});
  }
  doc.track("o1", "overlay",
            {clip("t", "x", 0, 1'000'000,
                  {effect("custom", {{"role", "textOverlay"}, {"text", "Title"}, {"backgroundOpacity", 0.5}})})});
  const stdfs::path ass = written(doc, dir);
  const std::string text = read_text(ass);
  // ASS writes colours as blue, green, red. The search covers the whole file, so it proves that
  // each fill is used, not which style uses it.
  for (const char* fill : {"F7FAFB", "FFFFFF", "090B0E", "202326", "F6F6F2"}) {
    EXPECT_NE(text.find(std::string("\\1c&H") + fill), std::string::npos) << fill;
  }
  EXPECT_NE(text.find(",Click,,"), std::string::npos);
  const Gray g = burn_frame(dir, filter(ass), 0.4);
  EXPECT_GT(std::count_if(g.pixels.begin(), g.pixels.end(), [](char c) { return c != char(128); }), 1000);
}

// Skips the project and writes the shapes directly, so that the measured pixels depend only on the
// drawing code and the renderer.
TEST(CaptionBurn, CursorHotspotAndClickRadius) {
  const stdfs::path dir = scratch("burn-geometry");
  std::string ass = ass_header(1920, 1080);
  // The string already holds the header, and the events are added behind it to make a complete
  // file.
  AssWriter w = AssWriter::to_memory(ass);
  CursorDrawState dot;
  dot.style = "dot";
  ASSERT_TRUE(write_cursor_drawing(w, 0, 2'000'000, dot, {700.5, 300.25}).ok());
  ASSERT_TRUE(write_click_shape(w, 0, 2'000'000, {1300, 700}, "FFFFFF", 15, 1, 2, false).ok());
  write_text(dir / "shapes.ass", ass);
  // On a black picture any pixel above zero belongs to a shape, and its value can serve as its
  // weight.
  const Gray g = burn_frame(dir, filter(dir / "shapes.ass"), 0.4, 0);
  // The dot's centre is its hotspot: the weighted centre of its pixels.
  double sx = 0, sy = 0, sw = 0, rw = 0;
  for (int y = 0; y < g.height; ++y) {
    for (int x = 0; x < g.width; ++x) {
      const int v = g.at(x, y);
      if (v == 0) continue;
      // Column 1000 parts the two shapes: the dot is near 700 and the ring near 1300.
      if (x < 1000) {
        // Half a pixel is added because a pixel's index names its left or top edge, while the
        // hotspot is a position on the picture.
        sx += v * (x + 0.5), sy += v * (y + 0.5), sw += v;
      } else {
        rw += v;
      }
    }
  }
  ASSERT_GT(sw, 0);
  EXPECT_NEAR(sx / sw, 700.5, 2);
  EXPECT_NEAR(sy / sw, 300.25, 2);
  ASSERT_GT(rw, 0);
  // The ring's path lies on its radius and its border is laid outside it:
  // along each axis the first lit pixel from the centre marks the radius.
  for (const auto& [dx, dy] : {std::pair{1, 0}, std::pair{-1, 0}, std::pair{0, 1}, std::pair{0, -1}}) {
    // Position 1300 is the edge between pixels 1299 and 1300, so walks to the left or upwards
    // start one pixel lower; otherwise their radius would come out one short of the others. The
    // limit of 40 ends the walk if no ring is met.
    int r = 0;
    while (r < 40 && g.at(1300 + dx * r - (dx < 0), 700 + dy * r - (dy < 0)) < 128) ++r;
    EXPECT_NEAR(r, 15, 1) << dx << "," << dy;
  }
}

TEST(CaptionBurn, AwkwardScratchFolderStillBurns) {
  // The quote, colon, comma, semicolon, brackets and backslash all have a meaning in FFmpeg's
  // filter syntax, so the path reaches the file only if the filter text escapes each of them.
  const stdfs::path dir = scratch("burn-names") / "a' b:c,d;e[f]g\\h";
  stdfs::create_directories(dir);
  Doc doc;
  doc.captions(dir, "t1", kCue, json::Value::object());
  const std::string f = filter(written(doc, dir));
  int exit_code = -1;
  const Gray g = burn_frame(dir, f, 1.4, 128, 1920, 1080, &exit_code);
  EXPECT_EQ(exit_code, 0);
  // The cast matters where char is signed: a white pixel would otherwise compare as a negative
  // number.
  EXPECT_GT(std::count_if(g.pixels.begin(), g.pixels.end(), [](char c) { return static_cast<unsigned char>(c) > 200; }),
            100);
}

}  // namespace
}  // namespace vexlo::nle::testing
