// The hand-off of a finalised presentation recording: capture windows, the
// clocks each window's zoom generator sees, and the telemetry value.
#include <gtest/gtest.h>

#include "vexlo/presentation/recording_handoff.h"

namespace vexlo::presentation {
namespace {

// What one call of the generator saw, with times on the clock it was given. The defaulted
// comparison lets whole lists of calls be checked at once.
struct GeneratorCall {
  std::vector<std::uint64_t> clickTimes, sampleTimes;
  std::uint64_t durationMs;
  bool operator==(const GeneratorCall&) const = default;
};

// Records each call and answers every window with a zoom at 1200-2500.
struct RecordingGenerator {
  std::vector<GeneratorCall> calls;
  // The returned function holds a pointer to this object, so the object must outlive it and must
  // not be moved in between.
  AutoZoomGenerator fn() {
    return [this](std::span<const ClickEvent> clicks, std::span<const CursorSample> samples, std::uint64_t d) {
      GeneratorCall call{{}, {}, d};
      // The times are copied because a span only views the caller's data.
      for (const auto& c : clicks) call.clickTimes.push_back(c.timeMs);
      for (const auto& s : samples) call.sampleTimes.push_back(s.timeMs);
      calls.push_back(call);
      return std::vector<AutoZoomSegment>{{1200, 2500, 0.5f, 0.5f, 1.5f, "auto"}};
    };
  }
};

// A single segment passes everything through, even a click at 12000 past the end. With several
// segments, each window takes events from its start up to but not including its end, with times
// counted from that start. For starts 0, 4000 and 4000, the click at 3999 stays in the first
// window and the one at 4000 becomes 0 in the second.
TEST(RecordingHandoff, CaptureWindowsCutTheZoomComputation) {
  struct Case {
    const char* name;
    std::vector<std::uint64_t> segmentStarts;
    std::vector<std::uint64_t> clickTimes;
    std::vector<GeneratorCall> calls;
    // Start and end of each zoom as returned, back on the clock of the whole recording.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> stored;
  } cases[] = {
      {"one segment: the whole recording", {0}, {100, 9999, 12000}, {{{100, 9999, 12000}, {50}, 10000}}, {{1200, 2500}}},
      {"both at 0: one window, late clicks left out", {0, 0}, {100, 10000}, {{{100}, {50}, 10000}}, {{1200, 2500}}},
      {"0, 4000, 4000", {0, 4000, 4000}, {4000, 3999}, {{{3999}, {50}, 4000}, {{0}, {}, 6000}},
       {{1200, 2500}, {5200, 6500}}},
      {"a start at the duration adds no window", {0, 10000, 12000}, {}, {{{}, {50}, 10000}}, {{1200, 2500}}},
  };
  for (const Case& c : cases) {
    PresentationRecordingTelemetry t;
    for (auto s : c.segmentStarts) t.captureSegments.push_back(CaptureSegment{.startMs = s});
    for (auto ms : c.clickTimes) t.clicks.push_back(ClickEvent{ms, 1, 2, "left"});
    // One sample at 50 ms belongs to the first window only, so the second window in the 4000 row
    // must receive none.
    t.cursorSamples.push_back(CursorSample{50, 0.4f, 0.5f, true});
    RecordingGenerator gen;
    auto zooms = presentation_recording_zooms(t, 10000, gen.fn());
    EXPECT_EQ(gen.calls, c.calls) << c.name;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> stored;
    for (const auto& z : zooms) stored.emplace_back(z.startMs, z.endMs);
    EXPECT_EQ(stored, c.stored) << c.name;
  }
}

// The telemetry value sorts its members by key, so autoZooms comes first and height precedes width
// in the canvas.
TEST(RecordingHandoff, RequestCarriesTheTelemetryValueInKeyOrder) {
  PresentationRecordingTelemetry t;
  t.width = 1920;
  t.height = 1080;
  t.fps = 30;
  t.motionPreset = "smooth";
  t.windowSource = true;
  t.connectZooms = true;
  t.captureSegments.push_back(CaptureSegment{.startMs = 0});
  t.clicks.push_back(ClickEvent{20000, 0.4f, 0.5f, "left"});  // after the end: kept in the value
  RecordingGenerator gen;
  auto request = build_recording_package_request(t, "/v/talk.mp4", std::nullopt, "/v/sys.wav", std::nullopt, 10000,
                                                 gen.fn());
  const std::string text = json::to_compact(request.telemetry);
  EXPECT_EQ(text.find("{\"autoZooms\":"), 0u);
  EXPECT_NE(text.find("\"captureCanvas\":{\"height\":1080,\"width\":1920},\"captureSegments\":"), std::string::npos);
  // The float 0.4f is widened to double in this value, so its digits differ from the 0.4 in the
  // source. The late click stays in the value although it lies past the 10000 ms duration.
  EXPECT_NE(text.find("\"clicks\":[{\"button\":\"left\",\"timeMs\":20000,\"x\":0.4000000059604645"), std::string::npos)
      << text;
  EXPECT_EQ(request.fps, 30u);
  EXPECT_EQ(request.motionPreset, "smooth");
  EXPECT_EQ(request.systemAudioPath, "/v/sys.wav");
  // autoApplyZooms is left unset above, so the three flags are shown to travel separately.
  EXPECT_TRUE(request.windowSource && request.connectZooms && !request.autoApplyZooms);

  // The publish step is a callback that receives the request and the caller's source, and its
  // result is handed back unchanged. Joining both into one string makes each visible in the
  // result.
  auto receipt = publish_presentation_recording(t, "/v/talk.mp4", std::nullopt, std::nullopt, std::nullopt, 10000,
                                                std::string("source"),
                                                [](const RecordingPackageRequest& r, const std::string& source) {
                                                  return r.videoPath + "|" + source;
                                                });
  EXPECT_EQ(receipt, "/v/talk.mp4|source");
}

}  // namespace
}  // namespace vexlo::presentation
