/*
 * Checks the written subtitle text itself: exact event lines, the clamping of sizes and times, and
 * the messages for refused input. Some tests run the program as a child, which also covers its
 * exit code, output streams and memory use. Others call the writing functions directly, to pass
 * values that the command line or a saved project would not carry, or to catch events in a string.
 * Both ways start from a Doc, usually built through the small helpers between the tests, and end
 * in dialogue_lines. Documents changed after being saved must be saved again before the next child
 * run.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <fcntl.h>

#include "caption_fixture.h"
#include "vexlo/core/decimal_text.h"
#include "vexlo/nle/subtitles/ass_writer.h"
#include "vexlo/nle/captions/caption_events.h"
#include "vexlo/nle/subtitles/cursor_drawing.h"
#include "vexlo/nle/burned_subtitles/telemetry_ass.h"
#include "vexlo/nle/document/records.h"

namespace vexlo::nle::testing {

using vexlo::nle::burned_subtitles::text_overlay_ass;
using vexlo::nle::burned_subtitles::write_telemetry_ass;
using vexlo::nle::subtitles::AssWriter;
using vexlo::nle::subtitles::CursorDrawState;
using vexlo::nle::subtitles::write_click_shape;
using vexlo::nle::subtitles::write_cursor_drawing;
using vexlo::nle::captions::write_caption_events;

namespace {

const char* kOneCue = R"({"cues":[{"startUs":1000000,"endUs":2500000,"text":"Hello world"}]})";

// Pins every tag of an unstyled caption. In ASS an alpha of 00 is opaque and FF invisible, so the
// box's 47, which is 71 of 255, leaves it about 72 percent opaque.
TEST(TelemetryAss, DefaultCaptionGoldenLine) {
  const stdfs::path dir = scratch("golden");
  Doc doc;
  doc.captions(dir, "t1", kOneCue, json::Value::object());
  const ChildRun run = telemetry_ass(doc.save(dir), dir / "out.ass");
  ASSERT_EQ(run.exit, 0) << run.err;
  // On success the program prints the path it wrote, and nothing else, to standard output.
  EXPECT_EQ(run.out, (dir / "out.ass").string() + "\n");
  const std::string ass = read_text(dir / "out.ass");
  // dialogue_lines drops the header, so this count is what notices a header line added or lost.
  EXPECT_EQ(std::count(ass.begin(), ass.end(), '\n'), 18);
  EXPECT_EQ(dialogue_lines(ass),
            std::vector<std::string>{"Dialogue: 3,0:00:01.00,0:00:02.50,Caption,,269,269,0,,{\\an2\\pos(960.000,993.600)"
                                     "\\q2\\fs48.000\\1c&Hffffff&\\3c&H131511&\\3a&H47&\\bord12.000\\fad(120,120)}"
                                     "Hello world"});
}

TEST(TelemetryAss, NothingToDrawWritesNoFile) {
  const stdfs::path dir = scratch("nothing");
  Doc doc;
  // The final false disables the clip's only effect, which leaves the sequence with nothing to
  // show.
  doc.track("o1", "overlay", {clip("c1", "none", 0, 1'000'000, {effect("caption", json::Value::object(), false)})});
  const ChildRun run = telemetry_ass(doc.save(dir), dir / "out.ass");
  // Having nothing to draw counts as success: callers must look at the output or for the file, not
  // at the exit code. An unknown sequence, below, is a failure.
  EXPECT_EQ(run.exit, 0) << run.err;
  EXPECT_EQ(run.out, "nothing to draw\n");
  EXPECT_FALSE(stdfs::exists(dir / "out.ass"));
  const ChildRun missing = telemetry_ass(doc.save(dir), dir / "out.ass", "s9");
  EXPECT_EQ(missing.exit, 1);
  EXPECT_EQ(missing.err, "Telemetry export sequence does not exist\n");
}

// Extra members are merged last, so they can replace the role or the text as well as add styling.
json::Value overlay(const std::string& text, json::Value extra = json::Value::object()) {
  json::Value p{{"role", "textOverlay"}, {"text", text}};
  p.merge_patch(extra);
  return effect("custom", p);
}

TEST(TelemetryAss, TextOverlays) {
  const stdfs::path dir = scratch("overlays");
  Doc doc(4'000'000);
  // Five clips give three lines: the blank text and the clip that ends at -2 s are dropped. The
  // first clip, from -2 s to 3 s, is cut to start at 0, and the last, from 3 s to 8 s, is cut at
  // the sequence's end at 4 s.
  doc.track("o1", "overlay",
            {clip("c1", "x", -2'000'000, 5'000'000, {overlay("a{b}\\c", {{"fontSize", 4}, {"backgroundOpacity", 0.5}})}),
             clip("c2", "x", 0, 1'000'000, {overlay("one\r\ntwo", {{"fontSize", "9"}, {"color", "#A1B2C3"}})}),
             clip("c3", "x", 0, 1'000'000, {overlay("  ")}),
             clip("c4", "x", -3'000'000, 1'000'000, {overlay("gone")}),
             clip("c5", "x", 3'000'000, 5'000'000, {overlay("cut", {{"x", -3}, {"backgroundOpacity", 1}})})});
  const ChildRun run = telemetry_ass(doc.save(dir), dir / "out.ass");
  ASSERT_EQ(run.exit, 0) << run.err;
  const auto lines = dialogue_lines(read_text(dir / "out.ass"));
  ASSERT_EQ(lines.size(), 3u);
  // The font size of 4 is raised to 8. Braces and the backslash are escaped, since ASS would
  // otherwise read them as tags. An opacity of 0.5 becomes alpha 80, half of the range.
  EXPECT_EQ(lines[0], "Dialogue: 4,0:00:00.00,0:00:03.00,Text,,0,0,0,,{\\an5\\pos(960.000,540.000)\\fs8.000"
                      "\\1c&Hffffff&\\3c&H111513&\\3a&H80&\\bord10\\shad0}a\\{b\\}\\\\c");
  // No opacity given: the backing the inspector shows for a new overlay.
  EXPECT_EQ(lines[1], "Dialogue: 4,0:00:00.00,0:00:01.00,Text,,0,0,0,,{\\an5\\pos(960.000,540.000)\\fs64.000"
                      "\\1c&HC3B2A1&\\3c&H111513&\\3a&H47&\\bord10\\shad0}one\\N\\Ntwo");
  // The x of -3 is held at the left edge, and full opacity gives alpha 00. The second clip above
  // shows two more rules: a font size given as text is ignored in favour of 64, and the carriage
  // return and line feed each become a line break.
  EXPECT_EQ(lines[2], "Dialogue: 4,0:00:03.00,0:00:04.00,Text,,0,0,0,,{\\an5\\pos(0.000,540.000)\\fs64.000"
                      "\\1c&Hffffff&\\3c&H111513&\\3a&H00&\\bord10\\shad0}cut");
}

// A text overlay naming a library font by its id is drawn by the family the
// font's file names; an id the export found no file for, and a family that
// is neither built in nor in the library, get no font override.
// The lines a picture that already carries its captions still lacks: the
// text overlays only, as the whole file writes them, under the same header.
TEST(TelemetryAss, TextOverlayLinesAlone) {
  const stdfs::path dir = scratch("overlays-alone");
  Doc doc(4'000'000);
  doc.captions(dir, "t1", R"({"cues":[{"startUs":0,"endUs":1000000,"text":"Spoken"}]})", json::Value::object());
  // A sequence without overlays is a success with no value, which callers must tell apart from an
  // error. The caption does not count.
  auto none = text_overlay_ass(doc.doc, "s1");
  ASSERT_TRUE(none.ok()) << none.error().message;
  EXPECT_FALSE(none->has_value());
  doc.track("o1", "overlay",
            {clip("c1", "x", 0, 2'000'000, {overlay("Title", {{"color", "#A1B2C3"}, {"backgroundOpacity", 0}})})});
  const ChildRun run = telemetry_ass(doc.save(dir), dir / "out.ass");
  ASSERT_EQ(run.exit, 0) << run.err;
  const std::string whole = read_text(dir / "out.ass");
  auto alone = text_overlay_ass(doc.doc, "s1");
  ASSERT_TRUE(alone.ok()) << alone.error().message;
  ASSERT_TRUE(alone->has_value());
  const auto lines = dialogue_lines(**alone);
  ASSERT_EQ(lines.size(), 1u);
  // With a backing opacity of 0 the border width drops to 0 as well, instead of only turning
  // transparent.
  EXPECT_EQ(lines[0], "Dialogue: 4,0:00:00.00,0:00:02.00,Text,,0,0,0,,{\\an5\\pos(960.000,540.000)\\fs64.000"
                      "\\1c&HC3B2A1&\\3c&H111513&\\3a&HFF&\\bord0\\shad0}Title");
  EXPECT_GT(dialogue_lines(whole).size(), 1u) << "the whole file has the caption too";
  // Everything before the first event must match to the byte, so that the lines are drawn at the
  // same scale and with the same styles in either file.
  EXPECT_EQ(whole.substr(0, whole.find("Dialogue:")), alone->value().substr(0, alone->value().find("Dialogue:")));
  // An unknown sequence is an error here, not an empty result.
  EXPECT_FALSE(text_overlay_ass(doc.doc, "s9").ok());
}

TEST(TelemetryAss, LibraryFontOverlays) {
  const stdfs::path dir = scratch("library-fonts");
  // Both ids have the same form; only the first is in the map passed below, so the difference lies
  // in the lookup alone.
  const std::string id = "font:" + std::string(64, 'a'), missing = "font:" + std::string(64, 'b');
  Doc doc(1'000'000);
  doc.track("o1", "overlay",
            {clip("c1", "x", 0, 1'000'000, {overlay("mine", {{"fontFamily", id}, {"fontWeight", 440}})}),
             clip("c2", "x", 0, 1'000'000, {overlay("gone", {{"fontFamily", missing}})}),
             clip("c3", "x", 0, 1'000'000, {overlay("other", {{"fontFamily", "Comic Sans"}})})});
  // Called directly because the map from font ids to family names is an argument of this function.
  auto written = write_telemetry_ass(doc.doc, "s1", dir / "out.ass", {{id, "Vex Serif"}});
  ASSERT_TRUE(written.ok()) << written.error().message;
  const auto lines = dialogue_lines(read_text(dir / "out.ass"));
  ASSERT_EQ(lines.size(), 3u);
  // The weight of 440 is written as 400, and the family is the name from the map, not the id.
  EXPECT_NE(lines[0].find("\\pos(960.000,540.000)\\fnVex Serif\\b400\\fs64.000"), std::string::npos) << lines[0];
  EXPECT_EQ(lines[1].find("\\fn"), std::string::npos) << lines[1];
  EXPECT_EQ(lines[2].find("\\fn"), std::string::npos) << lines[2];
}

// A screen recording of the sequence's size with a cursor standing still
// at (0.25, 0.5) and a left click at 1 s.
Doc cursor_doc(const stdfs::path& dir, json::Value cursor, std::uint32_t num = 10, std::uint32_t den = 1) {
  // The samples reach 5 s while the sequence lasts 2 s, so the cursor has a position for every
  // frame.
  write_text(dir / "telemetry.json",
             R"({"cursorSamples":[{"timeMs":0,"x":0.25,"y":0.5,"visible":true},{"timeMs":5000,"x":0.25,"y":0.5,"visible":true}],)"
             R"("clicks":[{"timeMs":1000,"x":0.25,"y":0.5,"button":"left"}]})");
  Doc doc(2'000'000, 1920, 1080, num, den);
  doc.asset("video", "video", (dir / "screen.mp4").string(), {{"width", 1920}, {"height", 1080}});
  doc.asset("tele", "telemetry", (dir / "telemetry.json").string());
  // Added here so that callers give only the style. The click effect reads the same asset, which
  // puts cursor and clicks on one time base.
  cursor["telemetryAssetId"] = "tele";
  doc.track("v1", "video",
            {clip("c1", "video", 0, 2'000'000,
                  {effect("cursor", cursor), effect("click", {{"telemetryAssetId", "tele"}, {"clicksEnabled", true}})})});
  return doc;
}

TEST(TelemetryAss, CursorAndClicksThroughTheProgram) {
  const stdfs::path dir = scratch("cursor");
  const ChildRun run = telemetry_ass(cursor_doc(dir, {{"style", "dot"}}).save(dir), dir / "out.ass");
  ASSERT_EQ(run.exit, 0) << run.err;
  const auto lines = dialogue_lines(read_text(dir / "out.ass"));
  ASSERT_FALSE(lines.empty());
  // 0.25 of 1920 and 0.5 of 1080 give 480 and 540, and one frame at 10 a second gives 0.10 s. The
  // outline runs from -8 to 8 on both axes, so the position is the dot's centre.
  EXPECT_EQ(lines[0], "Dialogue: 2,0:00:00.00,0:00:00.10,Cursor,,0,0,0,,{\\an7\\pos(480.000,540.000)\\fscx99.000"
                      "\\fscy99.000\\frz0.000\\alpha&H00&\\blur0.000\\1c&HFFFFFF&\\3c&H202326&\\bord2.0\\shad0\\p1}"
                      "m -8 -8 b -3 -8 8 -3 8 0 b 8 5 5 8 0 8 b -5 8 -8 5 -8 0 b -8 -5 -5 -8 0 -8{\\p0}");
  // Clicks are on layer 1, beneath the cursor's layer 2. Any event that starts within the second
  // of the click will do, since the number of animation steps is not fixed here.
  const auto clicks = std::count_if(lines.begin(), lines.end(), [](const std::string& l) {
    return l.starts_with("Dialogue: 1,0:00:01.") && l.find(",Click,,") != std::string::npos;
  });
  EXPECT_GT(clicks, 0);
}

TEST(TelemetryAss, AssetSizeInEitherIntegerForm) {
  const stdfs::path dir = scratch("asset-size");
  struct Row {
    json::Value width;
    bool drawn;
  };
  // Documents built in memory hold signed integers; text gives unsigned ones.
  // (A width of 1920.0, -1 or 2^32 is refused by the document reader itself.)
  for (const Row& row : {Row{json::Value(std::int64_t{1920}), true}, Row{json::Value(1920u), true}}) {
    Doc doc = cursor_doc(dir, {{"style", "dot"}});
    // The document goes to the writer directly: saving it as text and reading it back would erase
    // the difference between the signed and the unsigned number.
    doc.doc["assets"]["video"]["width"] = row.width;
    auto written = write_telemetry_ass(doc.doc, "s1", dir / "out.ass");
    ASSERT_TRUE(written.ok()) << written.error().message;
    EXPECT_EQ(read_text(dir / "out.ass").find(",Cursor,,") != std::string::npos, row.drawn) << row.width.dump();
  }
}

TEST(TelemetryAss, NtscStep) {
  const stdfs::path dir = scratch("ntsc");
  // 1001/30000 of a second is 33,366.67 microseconds, and the fraction is dropped.
  const ChildRun run = telemetry_ass(cursor_doc(dir, {{"style", "dot"}}, 30000, 1001).save(dir), dir / "out.ass");
  ASSERT_EQ(run.exit, 0) << run.err;
  const auto lines = dialogue_lines(read_text(dir / "out.ass"));
  ASSERT_GE(lines.size(), 3u);
  // 33,366 µs steps: 0, 33366, 66732, 100098 ...
  EXPECT_TRUE(lines[0].starts_with("Dialogue: 2,0:00:00.00,0:00:00.03,")) << lines[0];
  // 66,732 microseconds is written as 0.06, so times are cut to hundredths and not rounded. Each
  // event ends on the text its successor starts with, which leaves no blank moment between them.
  EXPECT_TRUE(lines[1].starts_with("Dialogue: 2,0:00:00.03,0:00:00.06,")) << lines[1];
  EXPECT_TRUE(lines[2].starts_with("Dialogue: 2,0:00:00.06,0:00:00.10,")) << lines[2];
}



TEST(CursorDrawing, PresetsTrailsAndClicks) {
  std::string out;
  AssWriter w = AssWriter::to_memory(out);
  CursorDrawState c;
  c.style = "vexlo";
  c.angle = 0.1;
  c.trailLength = 40;
  c.vx = 100;
  // The negative start is raised to 0. An angle of 0.1 radians is the 5.730 degrees in the tag
  // below.
  ASSERT_TRUE(write_cursor_drawing(w, -5, 100000, c, {500, 500}).ok());
  const auto lines = dialogue_lines(out);
  ASSERT_EQ(lines.size(), 12u);  // four copies of shadow, body and accent
  EXPECT_TRUE(lines[0].starts_with("Dialogue: 1,0:00:00.00,0:00:00.10,Cursor,"));
  // The angle turns the cursor clockwise on the picture, as the compositor
  // turns it; the tag turns counterclockwise, so it is the angle's opposite.
  EXPECT_NE(lines[1].find("\\fscx99.000\\fscy99.000\\frz-5.730\\alpha&HED&\\blur1.200"), std::string::npos) << lines[1];
  // The copies gain opacity towards the cursor in equal steps: alphas ED, DB and C9 leave 18, 36
  // and 54 of 255, and the cursor itself is opaque.
  EXPECT_NE(lines[4].find("\\alpha&HDB&"), std::string::npos);
  EXPECT_NE(lines[7].find("\\alpha&HC9&"), std::string::npos);
  EXPECT_NE(lines[10].find("\\alpha&H00&\\blur2.000"), std::string::npos);
  EXPECT_NE(lines[9].find("\\alpha&HB8&\\blur4.100\\1c&H596547&"), std::string::npos) << lines[9];
  EXPECT_NE(lines[0].find("\\alpha&HFA&"), std::string::npos);
  // Copies 40, 26.667 and 13.333 pixels behind along the motion, anchors shifted equally.
  const auto x_of = [](const std::string& l) {
    // Reads the number straight after the position tag. The fallback is far off the picture, so an
    // unreadable number fails the distance checks.
    return leading_decimal(std::string_view(l).substr(l.find("\\pos(") + 5)).value_or(-1e9);
  };
  // Each position is rounded to three decimals, so a difference between two can be off by 0.001;
  // the tolerance is just above that.
  EXPECT_NEAR(x_of(lines[10]) - x_of(lines[1]), 40, 0.0011);
  EXPECT_NEAR(x_of(lines[10]) - x_of(lines[4]), 26.667, 0.0011);
  EXPECT_NEAR(x_of(lines[10]) - x_of(lines[7]), 13.333, 0.0011);

  // The writer keeps adding to this same string, so it is emptied before each case to count only
  // that case's lines.
  out.clear();
  c.style = "ring";
  // A trail length of 500 is held at 180, and the scale of 0 is raised to 10 percent. This style
  // has one shape per copy, so four copies give four lines.
  c.trailLength = 500;
  c.scale = 0;
  ASSERT_TRUE(write_cursor_drawing(w, 0, 1, c, {500, 500}).ok());
  const auto ring = dialogue_lines(out);
  ASSERT_EQ(ring.size(), 4u);
  EXPECT_NE(ring[3].find("\\fscx10.000"), std::string::npos);
  EXPECT_NEAR(x_of(ring[3]) - x_of(ring[0]), 180, 0.0011);
  out.clear();
  c.scale = 100;
  // Without motion there is no direction to lay a trail in, so a single copy is left even though
  // the trail length is still set. The scale of 100 is held at 800 percent.
  c.vx = 0;
  ASSERT_TRUE(write_cursor_drawing(w, 0, 1, c, {500, 500}).ok());
  ASSERT_EQ(dialogue_lines(out).size(), 1u);
  EXPECT_NE(out.find("\\fscx800.000"), std::string::npos);

  out.clear();
  // An unfilled ring: its fill is invisible, its opacity of 0.5 becomes border alpha 80, and the
  // border width of 0.4 is raised to 1.
  ASSERT_TRUE(write_click_shape(w, 0, 1, {10, 10}, "91AD71", 15, 0.5, 0.4, false).ok());
  ASSERT_TRUE(write_click_shape(w, 0, 1, {10, 10}, "91AD71", 0.05, 1.5, 2, true).ok());
  ASSERT_TRUE(write_click_shape(w, 0, 1, {10, 10}, "91AD71", 300, 1, 2, true).ok());
  // A radius of 0 and, in the next call, an opacity of 0 both succeed and write nothing, so five
  // calls leave three lines.
  ASSERT_TRUE(write_click_shape(w, 0, 1, {10, 10}, "91AD71", 0, 1, 2, true).ok());
  ASSERT_TRUE(write_click_shape(w, 0, 1, {10, 10}, "91AD71", 5, 0, 2, true).ok());
  const auto shapes = dialogue_lines(out);
  ASSERT_EQ(shapes.size(), 3u);
  // The scale is ten times the radius, so 15 gives 150 percent.
  EXPECT_NE(shapes[0].find("\\fscx150.000\\fscy150.000\\1a&HFF&\\3a&H80&\\1c&H91AD71&\\3c&H91AD71&\\bord1.0"),
            std::string::npos) << shapes[0];
  // The radius of 0.05 would give 0.5 percent and is raised to 1, and the opacity of 1.5 counts as
  // fully opaque. A filled shape has no border. Below, the radius of 300 would give 3000 and is
  // held at 2400.
  EXPECT_NE(shapes[1].find("\\fscx1.000\\fscy1.000\\1a&H00&\\3a&HFF&"), std::string::npos);
  EXPECT_NE(shapes[1].find("\\bord0.0"), std::string::npos);
  EXPECT_NE(shapes[2].find("\\fscx2400.000"), std::string::npos);
}

TEST(TelemetryAss, AssetLimits) {
  const stdfs::path dir = scratch("limits");
  // The program's own footprint (larger under the sanitizers): refusing an
  // oversized file must add far less than the file to it.
  Doc small;
  small.captions(dir, "t0", kOneCue, json::Value::object());
  const ChildRun baseline = telemetry_ass(small.save(dir), dir / "out.ass");
  ASSERT_EQ(baseline.exit, 0) << baseline.err;
  // 8 MiB of room above the baseline is far less than either oversized file, so reading one into
  // memory before refusing it would break the limit.
  const long budget_kb = baseline.max_rss_kb + 8 * 1024;
  {
    Doc doc;
    doc.captions(dir, "t1", "", json::Value::object());
    // One byte more than 32 x 1024 x 1024. The file has to exist before it can be resized, hence
    // the empty cues written first.
    stdfs::resize_file(dir / "captions-t1.json", 33'554'433);
    const ChildRun run = telemetry_ass(doc.save(dir), dir / "out.ass");
    EXPECT_EQ(run.exit, 1);
    EXPECT_EQ(run.err, "Caption asset exceeds the 32 MiB safety limit\n");
    EXPECT_LT(run.max_rss_kb, budget_kb);
  }
  {
    Doc doc = cursor_doc(dir, {{"style", "dot"}});
    // One byte more than 128 x 1024 x 1024.
    stdfs::resize_file(dir / "telemetry.json", 134'217'729);
    const ChildRun run = telemetry_ass(doc.save(dir), dir / "out.ass");
    EXPECT_EQ(run.exit, 1);
    // The document is read with its capture telemetry, whose reading
    // refuses the file before the cursor's own.
    EXPECT_EQ(run.err, "Parse NLE document for telemetry export: Capture telemetry exceeds the 128 MiB safety limit\n");
    EXPECT_LT(run.max_rss_kb, budget_kb);
  }
  {
    Doc doc;
    doc.captions(dir, "t1", "", json::Value::object());
    stdfs::remove(dir / "captions-t1.json");
    // Opening a pipe for reading normally waits until someone writes to it, and nobody does here.
    // The program therefore has to recognise it without such a wait, or this test would hang.
    ASSERT_EQ(::mkfifo((dir / "captions-t1.json").c_str(), 0600), 0);
    const ChildRun run = telemetry_ass(doc.save(dir), dir / "out.ass");
    EXPECT_EQ(run.exit, 1);
    EXPECT_EQ(run.err, "Read caption asset: Not a regular file\n");
  }
  {
    Doc doc;
    doc.captions(dir, "t2", kOneCue, json::Value::object());
    // Removed after the helper has filled it in; the asset id follows from the track id t2.
    doc.doc["assets"]["a-t2"].erase("location");
    const ChildRun run = telemetry_ass(doc.save(dir), dir / "out.ass");
    EXPECT_EQ(run.exit, 1);
    EXPECT_EQ(run.err, "Caption asset has no path\n");
  }
  {
    Doc doc;
    // Cue times are whole microseconds, so a fraction is refused rather than rounded. Only the
    // start of the message is compared, leaving its remaining detail free.
    doc.captions(dir, "t3", R"({"cues":[{"startUs":1.5,"endUs":2,"text":"a"}]})", json::Value::object());
    const ChildRun run = telemetry_ass(doc.save(dir), dir / "out.ass");
    EXPECT_EQ(run.exit, 1);
    EXPECT_TRUE(run.err.starts_with("Parse caption asset: invalid type: floating point `1.5`")) << run.err;
  }
}

// Runs only the caption writer, in this process and into an empty string, so the result holds no
// cursor or overlay events. The caption file is found through the path stored in the document, so
// the project need not be saved.
std::vector<std::string> caption_lines(Doc& doc) {
  auto document = read_document(doc.doc);
  EXPECT_TRUE(document.ok()) << document.error().message;
  std::string out;
  AssWriter writer = AssWriter::to_memory(out);
  const Status status = write_caption_events(writer, doc.doc, *document, "s1");
  EXPECT_TRUE(status.ok()) << status.error().message;
  return dialogue_lines(out);
}

TEST(CaptionEvents, ClipSpeedMapsCues) {
  const stdfs::path dir = scratch("speed");
  Doc doc(10'000'000);
  doc.captions(dir, "t1", R"({"cues":[{"startUs":2000000,"endUs":4000000,"text":"fast"}]})", json::Value::object(),
               10'000'000);
  // At double speed the cue from 2 s to 4 s in the source plays from 1 s to 2 s on the timeline.
  doc.doc["tracks"]["t1"]["clips"][0]["speed"] = 2;
  const auto lines = caption_lines(doc);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("Dialogue: 3,0:00:01.00,0:00:02.00,")) << lines[0];
  // A near-zero speed saturates the mapped times without overflow.
  doc.doc["tracks"]["t1"]["clips"][0]["speed"] = 1e-300;
  doc.doc["tracks"]["t1"]["clips"][0]["effects"][0]["parameters"] =
      json::Value{{"wordAnimation", "karaoke"}, {"animationEasing", "linear"}};
  // The source now starts in the middle of the cue, 1 s after its start and 1 s before its end.
  // Divided by the tiny speed, the two distances become enormous in opposite directions, beyond
  // any 64-bit integer. The lines are not compared; it is enough that the writer reports success.
  doc.doc["tracks"]["t1"]["clips"][0]["sourceStartUs"] = 3000000;
  (void)caption_lines(doc);
}

TEST(CaptionEvents, SkippedCuesStillCountForIdentifiers) {
  const stdfs::path dir = scratch("ids");
  Doc doc;
  json::Value style;
  // The identifier counts from zero over all cues in the file, so caption-3 is the fourth. The
  // word styles are JSON text inside a string, not a nested array.
  style["wordStyles"] = R"([{"cueId":"caption-3","color":"#00ff00"}])";
  doc.captions(dir, "t1",
               R"({"cues":[{"startUs":-1,"endUs":5,"text":"a"},{"startUs":5,"endUs":5,"text":"b"},)"
               R"({"startUs":0,"endUs":100000,"text":" \n "},{"startUs":0,"endUs":1000000,"text":"four"}]})",
               style);
  const auto lines = caption_lines(doc);
  // Only two lines come out of the four cues, yet the colour still finds its cue. Were ids given
  // to written lines only, the last would be caption-1 and stay unstyled.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[1].find("{\\1c&H00ff00&}four"), std::string::npos) << lines[1];
}

TEST(CaptionEvents, WriteFailureKeepsEarlierLines) {
  const stdfs::path dir = scratch("full");
  std::string cues = R"({"cues":[)";
  // Cues of 0.9 ms start every millisecond, so the last ends at 399,900 microseconds, inside the 1
  // s sequence. Their number makes enough text that the writer has to pass some on.
  for (int i = 0; i < 400; ++i) {
    cues += std::string(i ? "," : "") + R"({"startUs":)" + std::to_string(i * 1000) + R"(,"endUs":)" +
            std::to_string(i * 1000 + 900) + R"(,"text":"words to fill the buffer"})";
  }
  Doc doc(1'000'000);
  doc.captions(dir, "t1", cues + "]}", json::Value::object());
  auto document = read_document(doc.doc);
  ASSERT_TRUE(document.ok()) << document.error().message;
  // Linux lets this device be opened for writing but fails each write as if the disk were full, so
  // the error can only show up once text is written.
  const int fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  AssWriter writer = AssWriter::to_descriptor(fd);
  const Status status = write_caption_events(writer, doc.doc, *document, "s1");
  ::close(fd);
  // The descriptor is already closed here, so an assertion that ends the test early does not leave
  // it open.
  ASSERT_FALSE(status.ok());
  // The message names the step that failed before the system's own text; whatever follows that is
  // not compared.
  EXPECT_TRUE(status.error().message.starts_with("Write caption overlay: No space left on device")) << status.error().message;
}

}  // namespace
}  // namespace vexlo::nle::testing
