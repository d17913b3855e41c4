// Capture telemetry, read from a document value and straight from file text.
#include <cmath>
#include <limits>

#include "read_helpers.h"
#include "vexlo/nle/document/telemetry.h"

namespace vexlo::nle {
namespace {

using testing::error_of;
using testing::expect_cases;
using testing::parse;
using testing::read_ok;

// Both paths must agree: the document's value path and the file text path.
TelemetryData read_both(const std::string& text) {
  // The same text goes through the direct text parser and through a parsed JSON value. Segment
  // counts and the presence of a canvas are compared between the two; the text result is returned,
  // so the callers' field checks apply to that path.
  auto from_text = parse_telemetry_data(text);
  EXPECT_TRUE(from_text.ok()) << (from_text.ok() ? "" : from_text.error().message);
  auto from_value = read_record<TelemetryData>(parse(text));
  EXPECT_TRUE(from_value.ok()) << (from_value.ok() ? "" : from_value.error().message);
  // EXPECT does not stop the helper, so this return keeps the comparisons below from dereferencing
  // a failed result. The caller goes on with empty data and the failure stays recorded.
  if (!from_text.ok() || !from_value.ok()) return {};
  EXPECT_EQ(from_text->captureSegments.size(), from_value->captureSegments.size());
  EXPECT_EQ(from_text->captureCanvas.has_value(), from_value->captureCanvas.has_value());
  return *from_text;
}

TEST(Telemetry, EmptyFormsReadEmpty) {
  // Each field may be missing, in the object form and in the positional array form alike. The
  // unknown key "version" is ignored, as is whitespace around the value.
  for (const char* text : {"{}", "[]", " \n{ \"version\": 3 }\n"}) {
    TelemetryData data = read_both(text);
    EXPECT_TRUE(data.cursorSamples.empty()) << text;
    EXPECT_TRUE(data.clicks.empty());
    EXPECT_TRUE(data.captureSegments.empty());
    EXPECT_FALSE(data.captureCanvas);
  }
}

TEST(Telemetry, CanvasIsLenient) {
  // A canvas that can't be used reads as absent and does not fail the whole file. Both sides must
  // be positive integers, so 0, -1 and 1920.0 are refused; the array form needs exactly two
  // elements, while an object may carry extra keys such as "dpi".
  struct Case {
    const char* canvas;
    bool present;
  } cases[] = {
      {R"({"width":0,"height":1080})", false}, {R"("1920x1080")", false}, {"null", false},
      {R"({"width":1920})", false},            {R"({"width":1920.0,"height":1080})", false},
      {R"({"width":-1,"height":1080})", false}, {"[1920]", false}, {"[1920,1080,1]", false},
      {"[1920, 1080]", true},                  {R"({"height":1080,"width":1920,"dpi":96})", true},
  };
  for (const Case& c : cases) {
    TelemetryData data = read_both(std::string(R"({"captureCanvas":)") + c.canvas + "}");
    EXPECT_EQ(data.captureCanvas.has_value(), c.present) << c.canvas;
    if (c.present) {
      EXPECT_EQ(data.captureCanvas->width, 1920u);
      EXPECT_EQ(data.captureCanvas->height, 1080u);
    }
  }
  // Judged as a generic value: in text, a repeated canvas key keeps its last value.
  TelemetryData repeated = *parse_telemetry_data(R"({"captureCanvas":{"width":0,"width":1280,"height":720}})");
  ASSERT_TRUE(repeated.captureCanvas);
  EXPECT_EQ(repeated.captureCanvas->width, 1280u);
}

TEST(Telemetry, SegmentsAreFilteredSortedAndDeduplicated) {
  // Three of the eight elements have a usable start: 500, 0 and 500. The others are negative,
  // fractional, not an object, a string, or without startMs. Sorting and removing the repeated 500
  // leaves 0 and 500.
  TelemetryData data = read_both(R"({"captureSegments":[
      {"startMs":500},{"startMs":0,"outputLeft":10},{"startMs":500,"outputTop":7},
      {"startMs":-1},{"startMs":2.5},3,{"startMs":"9"},{"outputLeft":1}]})");
  ASSERT_EQ(data.captureSegments.size(), 2u);
  EXPECT_EQ(data.captureSegments[0].startMs, 0);
  EXPECT_EQ(data.captureSegments[0].outputLeft, 10u);
  EXPECT_EQ(data.captureSegments[1].startMs, 500);
  EXPECT_FALSE(data.captureSegments[1].outputTop);  // the earlier of the two at 500

  // A value that is not an array gives no segments, and a lone segment object is not treated as a
  // list of one.
  for (const char* value : {"null", "{}", R"({"startMs":1})", "5", R"("x")"}) {
    EXPECT_TRUE(read_both(std::string(R"({"captureSegments":)") + value + "}").captureSegments.empty()) << value;
  }
}

TEST(Telemetry, SegmentFieldTable) {
  // A start has to be a whole number from 0 to 9007199254740991, the largest integer below 2^53.
  // How it is written does not matter: 1e3 and 1500.0 pass, 12.5 does not. The start column has
  // meaning only in rows that are kept.
  struct Case {
    const char* segment;
    bool kept;
    double start;
  } cases[] = {
      {R"({"startMs":1e3})", true, 1000},
      {R"({"startMs":1500.0})", true, 1500},
      {R"({"startMs":12.5})", false, 0},
      {R"({"startMs":-1})", false, 0},
      {R"({"startMs":-0.0})", true, 0},
      {R"({"startMs":9007199254740991})", true, 9007199254740991.0},
      {R"({"startMs":9007199254740992})", false, 0},
      {R"({"startMs":9007199254740992.0})", false, 0},
      {R"({"startMs":1e300})", false, 0},
      {R"({"startMs":null})", false, 0},
  };
  for (const Case& c : cases) {
    auto segments = read_capture_segments(parse(std::string("[") + c.segment + "]"));
    ASSERT_EQ(segments.size(), c.kept ? 1u : 0u) << c.segment;
    if (c.kept) {
      EXPECT_EQ(segments[0].startMs, c.start) << c.segment;
      // Negative zero compares equal to 0, so the check above can't tell them apart; the sign bit
      // shows that -0.0 was turned into plain 0.
      EXPECT_FALSE(std::signbit(segments[0].startMs)) << c.segment;
    }
  }
  // The output fields are stricter than startMs: they need an integer that fits 32 unsigned bits.
  // Thus 5.0, -5, "1920" and 4294967296 read as absent while 4294967295 is kept. A bad field costs
  // only itself, and both segments survive.
  auto edges = read_capture_segments(parse(
      R"([{"startMs":0,"outputLeft":-5,"outputTop":5.0,"outputWidth":1920.0,"outputHeight":4294967295},
          {"startMs":1,"outputLeft":4294967296,"outputTop":0,"outputWidth":"1920"}])"));
  ASSERT_EQ(edges.size(), 2u);
  EXPECT_FALSE(edges[0].outputLeft);
  EXPECT_FALSE(edges[0].outputTop);
  EXPECT_FALSE(edges[0].outputWidth);
  EXPECT_EQ(edges[0].outputHeight, 4294967295u);
  EXPECT_FALSE(edges[1].outputLeft);
  EXPECT_EQ(edges[1].outputTop, 0u);
  EXPECT_FALSE(edges[1].outputWidth);
}

// Writes one segment per pair, in the given order. The outputLeft value serves as a tag that tells
// which input element a surviving segment came from.
std::string segments_text(const std::vector<std::pair<long, long>>& start_and_left) {
  std::string text = R"({"captureSegments":[)";
  for (std::size_t i = 0; i < start_and_left.size(); ++i) {
    if (i) text += ",";
    text += R"({"startMs":)" + std::to_string(start_and_left[i].first) + R"(,"outputLeft":)" +
            std::to_string(start_and_left[i].second) + "}";
  }
  return text + "]}";
}

TEST(Telemetry, OnlyTheFirstTenThousandSegmentsAreJudged) {
  // 10,001 distinct segments in descending order: the last (startMs 0) is
  // never looked at, the rest come out ascending.
  std::vector<std::pair<long, long>> descending;
  // The first pair is (10000, 0) and the last is (0, 10000). The limit counts input elements
  // before sorting, so the smallest start is the one lost and the result begins at 1.
  for (long i = 0; i <= 10000; ++i) descending.emplace_back(10000 - i, i);
  TelemetryData distinct = read_both(segments_text(descending));
  ASSERT_EQ(distinct.captureSegments.size(), 10000u);
  EXPECT_EQ(distinct.captureSegments.front().startMs, 1);
  EXPECT_EQ(distinct.captureSegments.back().startMs, 10000);
  // A strict comparison proves two things at once: the order is ascending and no start occurs
  // twice.
  for (std::size_t i = 1; i < distinct.captureSegments.size(); ++i) {
    ASSERT_LT(distinct.captureSegments[i - 1].startMs, distinct.captureSegments[i].startMs);
  }

  // Every start twice among the first 10,000: one of each pair survives, the
  // one listed first; the 10,001st element is a new start that must not appear.
  std::vector<std::pair<long, long>> pairs;
  // Integer division gives neighbours the same start: i = 0 and 1 both give 5000, i = 9998 and
  // 9999 both give 1.
  for (long i = 0; i < 10000; ++i) pairs.emplace_back(5000 - i / 2, i);
  pairs.emplace_back(0, 99999);
  TelemetryData deduplicated = read_both(segments_text(pairs));
  ASSERT_EQ(deduplicated.captureSegments.size(), 5000u);
  for (std::size_t k = 0; k < 5000; ++k) {
    const TelemetryCaptureSegment& s = deduplicated.captureSegments[k];
    ASSERT_EQ(s.startMs, static_cast<double>(k + 1));
    // The earlier of the two elements with start s has index 2 * (5000 - s). For k = 0, s is 1 and
    // the tag must be 9998; its twin 9999 was dropped.
    ASSERT_EQ(s.outputLeft, static_cast<std::uint32_t>(2 * (5000 - (k + 1))));
  }
}

TEST(Telemetry, StrictRecordTable) {
  // Read on their own, these records are strict, and the exact wording of each error is fixed.
  // Keys match by case, so "TimeMs" leaves timeMs missing. Arrays need the exact length, with
  // different messages for too short and too long. The canvas of width 1920.0, ignored inside a
  // telemetry file, is an error here, and one bad click fails the whole record where a bad segment
  // would be skipped.
  expect_cases({
      {"sample without visible", error_of<TelemetryCursorSample>(R"({"timeMs":5,"x":1,"y":2})"), "missing field `visible`"},
      {"sample with TimeMs", error_of<TelemetryCursorSample>(R"({"TimeMs":5,"x":1,"y":2,"visible":true})"),
       "missing field `timeMs`"},
      {"sample array 3", error_of<TelemetryCursorSample>("[5, 1, 2]"),
       "invalid length 3, expected struct TelemetryCursorSample with 4 elements"},
      {"sample array 5", error_of<TelemetryCursorSample>("[5, 1, 2, true, 0]"),
       "invalid length 5, expected fewer elements in array"},
      {"sample visible 1", error_of<TelemetryCursorSample>("[5, 1, 2, 1]"), "invalid type: integer `1`, expected a boolean"},
      {"click button number", error_of<TelemetryClick>(R"({"timeMs":5,"x":1,"y":2,"button":1})"),
       "invalid type: integer `1`, expected a string"},
      {"click without button", error_of<TelemetryClick>(R"({"timeMs":5,"x":1,"y":2})"), "missing field `button`"},
      {"click as string", error_of<TelemetryClick>(R"("left")"), R"(invalid type: string "left", expected struct TelemetryClick)"},
      {"canvas width 1920.0", error_of<TelemetryCaptureCanvas>(R"({"width":1920.0,"height":1080})"),
       "invalid type: floating point `1920.0`, expected u32"},
      {"canvas width -1", error_of<TelemetryCaptureCanvas>(R"({"width":-1,"height":1080})"),
       "invalid value: integer `-1`, expected u32"},
      {"canvas width 2^32", error_of<TelemetryCaptureCanvas>(R"({"width":4294967296,"height":1080})"),
       "invalid value: integer `4294967296`, expected u32"},
      {"samples null", error_of<TelemetryData>(R"({"cursorSamples":null})"), "invalid type: null, expected a sequence"},
      {"bad click fails all", error_of<TelemetryData>(R"({"clicks":[[0,0,0,"left"],[0,0,0,true]]})"),
       "invalid type: boolean `true`, expected a string"},
      {"data array 5", error_of<TelemetryData>("[[],[],[],null,null]"), "invalid length 5, expected fewer elements in array"},
      {"data as number", error_of<TelemetryData>("1"), "invalid type: integer `1`, expected struct TelemetryData"},
      {"rect short", error_of<CaptureContentRect>("[0,0,1]"),
       "invalid length 3, expected struct CaptureContentRect with 4 elements"},
  });
  // In the array form the order is timeMs, x, y, visible. Integers are accepted for the floating
  // point fields.
  TelemetryCursorSample sample = read_ok<TelemetryCursorSample>("[5, 1.5, -2, false]");
  EXPECT_EQ(sample.timeMs, 5.0);
  EXPECT_EQ(sample.x, 1.5);
  EXPECT_EQ(sample.y, -2.0);
  EXPECT_FALSE(sample.visible);
}

TEST(Telemetry, FileTextFailuresCarryLineAndColumn) {
  // The position marks where the parser stood when it gave up, which for a repeated key is the end
  // of the second value, not the key: in the second row the repeated x has its 0 at column 41.
  // Surplus array elements are reported at the closing bracket, column 21. Empty text has nothing
  // to point at and gives column 0.
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      {"{\n  \"clicks\": [],\n  \"clicks\": []\n}", "duplicate field `clicks` at line 3 column 14"},
      {"{\"cursorSamples\":[{\"timeMs\":1,\"x\":0,\"x\":0,\"y\":0,\"visible\":true}]}",
       "duplicate field `x` at line 1 column 41"},
      {"[[], [], [], null, 5]", "invalid length 5, expected fewer elements in array at line 1 column 21"},
      {"{}  x", "trailing characters at line 1 column 5"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {"\"telemetry\"", "invalid type: string \"telemetry\", expected struct TelemetryData at line 1 column 11"},
  };
  for (const Case& c : cases) {
    auto data = parse_telemetry_data(c.text);
    ASSERT_FALSE(data.ok()) << c.text;
    EXPECT_EQ(data.error().message, c.expected) << c.text;
  }
  // A repeated key inside a segment is no failure: segments are judged as values.
  TelemetryData lenient = *parse_telemetry_data(R"({"captureSegments":[{"startMs":-1,"startMs":4}]})");
  // The last startMs, 4, counts. Had the first one been used, the segment would have been dropped
  // for its negative start.
  ASSERT_EQ(lenient.captureSegments.size(), 1u);
  EXPECT_EQ(lenient.captureSegments[0].startMs, 4);
}

TEST(Telemetry, ContentRectIsWrittenInByteOrderWithNullForNonFinite) {
  const CaptureContentRect rect{0.25, 0, std::numeric_limits<double>::infinity(), 0.5};
  // JSON has no infinity, so the width becomes null. Keys come out sorted, not in the order of the
  // struct, and a whole number keeps its decimal part as 0.0.
  EXPECT_EQ(json::to_compact(write_capture_content_rect(rect)), R"({"height":0.5,"left":0.25,"top":0.0,"width":null})");
  // Reading does not depend on the order of keys, and the integers 0 and 1 are accepted as
  // doubles.
  CaptureContentRect back = read_ok<CaptureContentRect>(R"({"height":0.5,"left":0.25,"top":0,"width":1})");
  EXPECT_EQ(back.left, 0.25);
  EXPECT_EQ(back.width, 1.0);
}

TEST(Telemetry, DocumentCollectionUsesTheSameReader) {
  // Telemetry inside a document goes through the same rules as a file: samples and the canvas may
  // be arrays, segments 9 and 3 come out sorted, and "rec-2" shows that an empty array is a valid,
  // empty record.
  Document doc = read_ok<Document>(R"({"format":"f","documentVersion":1,"activeSequenceId":"s","sequences":{},"tracks":{},
      "captureTelemetry":{"rec-1":{"cursorSamples":[[0,0.5,0.5,true]],"captureSegments":[{"startMs":9},{"startMs":3}],
      "captureCanvas":[1920,1080]},"rec-2":[]}})");
  ASSERT_EQ(doc.captureTelemetry.size(), 2u);
  const TelemetryData& rec = doc.captureTelemetry.at("rec-1");
  EXPECT_EQ(rec.cursorSamples.size(), 1u);
  ASSERT_EQ(rec.captureSegments.size(), 2u);
  EXPECT_EQ(rec.captureSegments[0].startMs, 3);
  EXPECT_TRUE(rec.captureCanvas);
}

}  // namespace
}  // namespace vexlo::nle
