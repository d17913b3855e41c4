/*
 * Turns a recording's telemetry into automatic zooms and into the request from which the recording
 * package is made. A recording with several capture segments is cut into time windows at the
 * segment starts, and the zoom generator runs once per window so that no zoom is built from
 * activity on both sides of a cut. The zooms then go into the telemetry JSON beside the raw clicks
 * and samples. All functions here work on their arguments alone and share no state.
 */
#include "vexlo/presentation/recording_handoff.h"

#include <algorithm>

namespace vexlo::presentation {

// The result is sorted, free of duplicates and begins with 0, even without segments. Starts at or
// past the duration are dropped: segments at 0, 5000, 5000 and 12000 in a recording of 10000 ms
// give {0, 5000}.
std::vector<std::uint64_t> capture_window_starts(std::span<const CaptureSegment> segments, std::uint64_t durationMs) {
  std::vector<std::uint64_t> starts{0};
  for (const CaptureSegment& s : segments)
    if (s.startMs > 0 && s.startMs < durationMs) starts.push_back(s.startMs);
  std::sort(starts.begin(), starts.end());
  starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
  return starts;
}

std::vector<AutoZoomSegment> presentation_recording_zooms(const PresentationRecordingTelemetry& telemetry,
                                                          std::uint64_t durationMs,
                                                          const AutoZoomGenerator& generate) {
  // With fewer than two segments there is no cut to respect, so the generator gets the lists whole
  // and on the recording's own clock.
  if (telemetry.captureSegments.size() < 2) return generate(telemetry.clicks, telemetry.cursorSamples, durationMs);
  const std::vector<std::uint64_t> starts = capture_window_starts(telemetry.captureSegments, durationMs);
  std::vector<AutoZoomSegment> zooms;
  for (std::size_t i = 0; i < starts.size(); ++i) {
    const std::uint64_t s = starts[i];
    // Windows are half open, so an event exactly on a cut belongs to the later window only. With
    // starts {0, 4000} and a duration of 10000, a click at 4500 reaches the generator as 500 in a
    // window 6000 long.
    const std::uint64_t e = i + 1 < starts.size() ? starts[i + 1] : durationMs;
    // Each window sees its own clicks and samples on a clock that starts at 0.
    std::vector<ClickEvent> clicks;
    for (const ClickEvent& c : telemetry.clicks)
      if (c.timeMs >= s && c.timeMs < e) clicks.push_back(c), clicks.back().timeMs -= s;
    std::vector<CursorSample> samples;
    for (const CursorSample& c : telemetry.cursorSamples)
      if (c.timeMs >= s && c.timeMs < e) samples.push_back(c), samples.back().timeMs -= s;
    // Shifts the results back to the recording's clock: in the window starting at 4000, a zoom
    // from 300 to 1500 ends up as 4300 to 5500.
    for (AutoZoomSegment z : generate(clicks, samples, e - s)) {
      z.startMs += s;
      z.endMs += s;
      zooms.push_back(std::move(z));
    }
  }
  return zooms;
}

json::Value presentation_telemetry_value(const PresentationRecordingTelemetry& telemetry,
                                         const std::vector<AutoZoomSegment>& zooms) {
  auto list = [](const auto& records) {
    json::Value out = json::Value::array();
    for (const auto& r : records) out.push_back(to_json_value(r));
    return out;
  };
  json::Value value = json::Value::object();
  value["autoZooms"] = list(zooms);
  value["captureCanvas"] = json::Value{{"height", telemetry.height}, {"width", telemetry.width}};
  value["captureSegments"] = list(telemetry.captureSegments);
  value["clicks"] = list(telemetry.clicks);
  value["cursorSamples"] = list(telemetry.cursorSamples);
  return value;
}

RecordingPackageRequest build_recording_package_request(
    PresentationRecordingTelemetry telemetry, std::string videoPath, std::optional<std::string> audioPath,
    std::optional<std::string> systemAudioPath, std::optional<std::string> microphoneAudioPath,
    std::uint64_t durationMs, const AutoZoomGenerator& generate) {
  RecordingPackageRequest request;
  // This must come before motionPreset is moved out below, while the telemetry is still whole.
  request.telemetry = presentation_telemetry_value(telemetry, presentation_recording_zooms(telemetry, durationMs, generate));
  request.videoPath = std::move(videoPath);
  request.audioPath = std::move(audioPath);
  request.systemAudioPath = std::move(systemAudioPath);
  request.microphoneAudioPath = std::move(microphoneAudioPath);
  request.motionPreset = std::move(telemetry.motionPreset);
  request.durationMs = durationMs;
  request.width = telemetry.width;
  request.height = telemetry.height;
  request.fps = telemetry.fps;
  request.windowSource = telemetry.windowSource;
  request.autoApplyZooms = telemetry.autoApplyZooms;
  request.connectZooms = telemetry.connectZooms;
  return request;
}

}  // namespace vexlo::presentation
