// Recorded clips cut at their capture segments, and the telemetry size limit.
#include <gtest/gtest.h>

#include <fstream>

#include "export_fixture.h"
#include "vexlo/nle/export/plan/capture_split.h"

namespace vexlo::nle::testing {

using vexlo::nle::export_plan::split_capture_content;

namespace {

// Writes telemetry files to the scratch directory, points a recorded clip's asset at them and
// checks how split_capture_content cuts the clip and which content rectangle each piece gets.
// telemetry_text makes the JSON from a segment list and an optional canvas member, and recorded()
// builds the document around one clip of 1280x720 footage. The split reads the file by the path in
// the document, so the file has to be complete on disk before the call.
std::string telemetry_text(const std::string& segments, const std::string& canvas = "") {
  return "{\"cursorSamples\":[],\"clicks\":[],\"captureSegments\":[" + segments + "]" + canvas + "}";
}

// The link is indirect: the clip uses a1, and a1 names t1, whose path is the telemetry file.
// clip_extra adds members such as the speed to the clip.
ExportDoc recorded(const std::string& telemetry_path, json::Value clip_extra = json::Value::object()) {
  ExportDoc d;
  d.sequence({"v1"}, 20000000, 1280, 720)
      .asset("a1", "video", media_clip(), {{"width", 1280}, {"height", 720}, {"captureTelemetryAssetId", "t1"}})
      .asset("t1", "telemetry", telemetry_path);
  d.track("v1", "video", {clip("c1", "a1", 3000000, 5000000, clip_extra)});
  return d;
}

TEST(CaptureSplit, CutsWhereASegmentBegins) {
  const stdfs::path path = scratch() / "split-telemetry.json";
  write_export_text(path, telemetry_text("{\"startMs\":0,\"outputLeft\":0,\"outputTop\":0,\"outputWidth\":640,\"outputHeight\":360},"
                                  "{\"startMs\":4000,\"outputLeft\":640,\"outputTop\":360,\"outputWidth\":640,\"outputHeight\":360}"));
  ExportDoc d = recorded(path.string(), {{"sourceStartUs", 1000000}, {"speed", 2}, {"sourceDurationUs", 10000000}});
  auto out = split_capture_content(d.doc);
  ASSERT_TRUE(out.ok()) << out.error().message;
  const json::Value& clips = (*out)["tracks"]["v1"]["clips"];
  ASSERT_EQ(clips.size(), 2u);
  // The second segment begins at 4 s of source, 3 s after the clip's source start. At speed 2 that
  // is 1.5 s of timeline, so the cut falls at 3 + 1.5 = 4.5 s, and the 10 s of source divide into
  // 3 and 7.
  EXPECT_EQ(clips[0]["timelineStartUs"], 3000000);
  EXPECT_EQ(clips[0]["durationUs"], 1500000);
  EXPECT_EQ(clips[0]["sourceStartUs"], 1000000);
  EXPECT_EQ(clips[0]["sourceDurationUs"], 3000000);
  EXPECT_EQ(clips[1]["timelineStartUs"], 4500000);
  EXPECT_EQ(clips[1]["durationUs"], 3500000);
  EXPECT_EQ(clips[1]["sourceStartUs"], 4000000);
  EXPECT_EQ(clips[1]["sourceDurationUs"], 7000000);
  // Both pieces carry the start and length of the uncut clip, so a position within the whole clip
  // can still be worked out from either one.
  for (const json::Value& piece : clips) {
    EXPECT_EQ(piece["_captureEffectStartUs"], 3000000);
    EXPECT_EQ(piece["_captureOriginalDurationUs"], 5000000);
  }
  // The rectangle is a fraction of the frame: 640/1280 and 360/720 are both 0.5.
  EXPECT_EQ(clips[0]["_captureContent"], json::Value({{"left", 0.0}, {"top", 0.0}, {"width", 0.5}, {"height", 0.5}}));
  EXPECT_EQ(clips[1]["_captureContent"], json::Value({{"left", 0.5}, {"top", 0.5}, {"width", 0.5}, {"height", 0.5}}));
}

TEST(CaptureSplit, CanvasOfAnotherSizeGivesTheWholeFrame) {
  const stdfs::path path = scratch() / "canvas-telemetry.json";
  write_export_text(path, telemetry_text("{\"startMs\":0,\"outputLeft\":0,\"outputTop\":0,\"outputWidth\":640,\"outputHeight\":360}",
                                  ",\"captureCanvas\":{\"width\":1920,\"height\":1080}"));
  auto out = split_capture_content(recorded(path.string()).doc);
  ASSERT_TRUE(out.ok()) << out.error().message;
  ASSERT_EQ((*out)["tracks"]["v1"]["clips"].size(), 1u);
  // The segment alone would give 640/1280 = 0.5; the canvas of 1920x1080 does not match the
  // 1280x720 footage, so the width is 1.
  EXPECT_EQ((*out)["tracks"]["v1"]["clips"][0]["_captureContent"]["width"], 1.0);
}

// The limit is 128 * 1024 * 1024 = 134217728 bytes, and a file of just that size is still read.
// Trailing spaces are valid JSON whitespace, so they add size without changing the content.
TEST(CaptureSplit, TelemetryLimitIsExactly128MiB) {
  const stdfs::path path = scratch() / "big-telemetry.json";
  const std::string body = telemetry_text("{\"startMs\":0}");
  {
    // The inner scope closes the stream, which flushes it before the size is checked.
    std::ofstream out(path, std::ios::binary);
    out << body << std::string(134217728 - body.size(), ' ');
  }
  ASSERT_EQ(stdfs::file_size(path), 134217728u);
  ExportDoc d = recorded(path.string());
  auto at_limit = split_capture_content(d.doc);
  ASSERT_TRUE(at_limit.ok()) << at_limit.error().message;
  EXPECT_TRUE((*at_limit)["tracks"]["v1"]["clips"][0].contains("_captureContent"));
  // One more byte goes over the limit. The temporary stream closes at the end of this statement,
  // before the plan reads the file.
  std::ofstream(path, std::ios::binary | std::ios::app) << ' ';
  EXPECT_EQ(plan_error_text(d.doc), "Capture telemetry exceeds the 128 MiB safety limit");
  stdfs::remove(path);
}

TEST(CaptureSplit, UnreadableAndMissingTelemetry) {
  const stdfs::path path = scratch() / "broken-telemetry.json";
  write_export_text(path, "{\"cursorSamples\":");
  // rfind at position 0 is a prefix test, which leaves the parser's own wording free.
  EXPECT_EQ(plan_error_text(recorded(path.string()).doc).rfind("Parse capture telemetry: ", 0), 0u);
  auto missing = split_capture_content(recorded((scratch() / "none.json").string()).doc);
  // A file that is not there is no error: the clip goes through without a content rectangle. Only
  // a file that is present but cannot be parsed stops the plan.
  ASSERT_TRUE(missing.ok());
  EXPECT_FALSE((*missing)["tracks"]["v1"]["clips"][0].contains("_captureContent"));
}

}  // namespace
}  // namespace vexlo::nle::testing
