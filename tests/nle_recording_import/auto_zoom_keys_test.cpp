// The zoom a recording project starts with, read as the editor reads it: the
// document's own keyframe interpolation over the imported zoom effect, at
// moments before, inside and between the recording's automatic zooms.
#include <gtest/gtest.h>

#include "vexlo/nle/document/keyframes.h"
#include "vexlo/nle/document/records.h"
#include "vexlo/nle/packages/document_validation.h"
#include "vexlo/nle/recording_import/recording_document.h"

namespace vexlo::nle {

using vexlo::media_probe::NleAssetProbe;
using vexlo::nle::recording_import::RecordingDocumentInputs;
using vexlo::nle::recording_import::RecordingImportSource;
using vexlo::nle::recording_import::build_recording_document;

namespace {

using json::Value;

// Builds a recording document from a list of zooms, validates it and returns the zoom effect of
// its first video clip. The tests then read that effect in two ways: `at` evaluates its parameters
// at a given moment through the editor's interpolation, and the last test looks at the stored keys
// themselves. Times go in as milliseconds and are stored as microseconds, so both sides convert by
// 1000.
Value zoom_effect(const Value& zooms, std::uint64_t duration_ms, bool connect) {
  RecordingImportSource s;
  s.videoPath = "/r/demo.mp4";
  s.width = 1920;
  s.height = 1080;
  s.fps = 30;
  s.durationMs = duration_ms;
  s.autoApplyZooms = true;
  s.connectZooms = connect;
  s.telemetry = Value{{"autoZooms", zooms}};
  RecordingDocumentInputs in;
  in.id = "7";
  in.created_at = "2026-12-16T10:00:00+00:00";
  in.source = &s;
  in.video_probe.file = {1234, 1700000000000, std::string(64, 'a')};
  in.video_probe.streams.codec = "h264";
  in.video_probe.streams.duration_us = duration_ms * 1000;
  in.telemetry_facts = {10, 1700000000000, std::string(64, 'b')};
  in.final_video_path = "/r/demo.vexlo/media/owned/recording.mp4";
  in.final_telemetry_path = "/r/demo.vexlo/media/owned/telemetry.json";
  const Value doc = build_recording_document(in);
  const auto valid = packages::validate_nle_document(doc);
  EXPECT_TRUE(valid.ok()) << valid.error().message;
  return doc["tracks"]["video-track-7"]["clips"][0]["effects"][1];
}

// Takes milliseconds, as the zoom segments do, and converts for the evaluator: 2500 becomes
// 2500000.
double at(const Effect& zoom, const char* property, std::int64_t ms) {
  return evaluate_effect_parameters(zoom, ms * 1000).at(property).get<double>();
}

Value segment(std::uint64_t start, std::uint64_t end, double cx, double cy) {
  return Value{{"startMs", start}, {"endMs", end}, {"centerX", cx}, {"centerY", cy}, {"scale", 1.5}, {"mode", "auto"}};
}

// Where the picture is zoomed: at the zoom's scale through each zoom (past
// its short ramps) and looking at its place, 1.0 before the first and, unless
// the zooms are joined, between them.
TEST(RecordingZoomKeys, ZoomedThroughEachZoomAndNotBetween) {
  // `connect` is what the recording asks for and `zoomed_between` what must come of it. They
  // differ in the second row: a gap of 5000 ms is too long to join, while the 1600 ms between 3000
  // and 4600 is joined on request.
  struct Case {
    const char* name;
    std::uint64_t a0, a1, b0, b1;
    bool connect;
    bool zoomed_between;
  } cases[] = {
      {"two clicks far apart", 1000, 4000, 9000, 12000, false, false},
      {"far apart, joining asked", 1000, 4000, 9000, 12000, true, false},
      {"close zooms kept apart", 1000, 3000, 4600, 7000, false, false},
      {"close zooms joined", 1000, 3000, 4600, 7000, true, true},
      {"first zoom from the start", 0, 2000, 6000, 9000, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Value zooms = Value::array({segment(c.a0, c.a1, 0.2, 0.3), segment(c.b0, c.b1, 0.8, 0.7)});
    const auto zoom = read_record<Effect>(zoom_effect(zooms, 15000, c.connect));
    ASSERT_TRUE(zoom.ok()) << zoom.error().message;
    // Does not run for the row whose first zoom starts at 0, as there is no time before it.
    for (std::int64_t ms = 0; ms < static_cast<std::int64_t>(c.a0); ms += 50) EXPECT_LE(at(*zoom, "scale", ms), 1.05) << ms;
    for (auto [s, e, cx, cy] : {std::tuple{c.a0, c.a1, 0.2, 0.3}, std::tuple{c.b0, c.b1, 0.8, 0.7}}) {
      const std::int64_t mid = static_cast<std::int64_t>(s + e) / 2;
      EXPECT_GE(at(*zoom, "scale", mid), 1.45) << mid;
      // The ramps take 400 ms at each end, and 50 ms more keeps the samples clear of them. A zoom
      // from 1000 to 4000 is sampled from 1450 to 3550.
      for (std::int64_t ms = static_cast<std::int64_t>(s) + 450; ms <= static_cast<std::int64_t>(e) - 450; ms += 50) {
        EXPECT_GE(at(*zoom, "scale", ms), 1.45) << ms;
        // The centre must already sit at the zoom's own place throughout this stretch, not still
        // be travelling there.
        EXPECT_DOUBLE_EQ(at(*zoom, "centerX", ms), cx) << ms;
        EXPECT_DOUBLE_EQ(at(*zoom, "centerY", ms), cy) << ms;
      }
    }
    // The middle of the gap: 6500 for zooms ending at 4000 and starting at 9000, 3800 for the
    // close pair.
    const std::int64_t gap = static_cast<std::int64_t>(c.a1 + c.b0) / 2;
    if (c.zoomed_between)
      EXPECT_GE(at(*zoom, "scale", gap), 1.45);
    else
      EXPECT_LE(at(*zoom, "scale", gap), 1.05);
    // By 50 ms after its end the second zoom must be fully released, joined or not.
    EXPECT_LE(at(*zoom, "scale", static_cast<std::int64_t>(c.b1) + 50), 1.05);
  }
}

// The keys keep the ids they always had, with the ramps' keys beside them.
TEST(RecordingZoomKeys, KeyIdsAndTimes) {
  // The three key lists come in a fixed order: scale, then x, then y.
  const Value keys = zoom_effect(Value::array({segment(1000, 4000, 0.2, 0.3)}), 10000, false)["keyframes"];
  std::vector<std::pair<std::string, std::uint64_t>> got;
  for (const Value& k : keys[0]["keyframes"]) got.emplace_back(k["id"], k["timeUs"]);
  // For a zoom from 1000 to 4000 ms the ramp in ends at 1000 + 400 and the ramp out begins at 4000
  // - 400. In the ids, `0` is the zoom's index and the closing `7` is the document id given to the
  // builder.
  const std::vector<std::pair<std::string, std::uint64_t>> want{{"zoom-scale-start-7", 0},
                                                                {"zoom-scale-lead-0-7", 1000000},
                                                                {"zoom-scale-in-0-7", 1400000},
                                                                {"zoom-scale-hold-0-7", 3600000},
                                                                {"zoom-scale-out-0-7", 4000000}};
  EXPECT_EQ(got, want);
  for (const Value& k : keys[0]["keyframes"]) EXPECT_EQ(k["easing"], (Value{{"x1", 0.22}, {"y1", 1.0}, {"x2", 0.36}, {"y2", 1.0}}));
  EXPECT_EQ(keys[1]["keyframes"][0]["id"], "zoom-x-0-7");
  EXPECT_EQ(keys[2]["keyframes"][0]["id"], "zoom-y-0-7");
}

}  // namespace
}  // namespace vexlo::nle
