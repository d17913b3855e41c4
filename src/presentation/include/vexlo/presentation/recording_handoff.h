#pragma once
// The hand-off of a finalised presentation recording: its telemetry gets the
// automatic zooms, computed per capture window so that a zoom never spans a
// change of what was captured, and becomes the request the recording package
// publisher takes. Pure: the publisher is whatever the caller passes.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "vexlo/core/json.h"
#include "vexlo/presentation/auto_zoom.h"

namespace vexlo::presentation {

using nle::CaptureSegment;

struct PresentationRecordingTelemetry {
  bool windowSource = false;
  std::uint32_t width = 0, height = 0;
  std::vector<CaptureSegment> captureSegments;
  std::vector<CursorSample> cursorSamples;
  std::vector<ClickEvent> clicks;
  std::string motionPreset;
  std::uint16_t fps = 0;
  bool autoApplyZooms = false;
  bool connectZooms = false;
};

struct RecordingPackageRequest {
  json::Value telemetry;
  std::string videoPath;
  std::optional<std::string> audioPath, systemAudioPath, microphoneAudioPath;
  std::string motionPreset;
  std::uint64_t durationMs = 0;
  std::uint32_t width = 0, height = 0, fps = 0;
  bool windowSource = false, autoApplyZooms = false, connectZooms = false;
};

using AutoZoomGenerator = std::function<std::vector<AutoZoomSegment>(
    std::span<const ClickEvent>, std::span<const CursorSample>, std::uint64_t durationMs)>;

// The starts of the capture windows: 0 and every segment start inside
// (0, duration), ascending, once each.
std::vector<std::uint64_t> capture_window_starts(std::span<const CaptureSegment> segments, std::uint64_t durationMs);

std::vector<AutoZoomSegment> presentation_recording_zooms(const PresentationRecordingTelemetry& telemetry,
                                                          std::uint64_t durationMs,
                                                          const AutoZoomGenerator& generate = build_auto_zoom_segments);

// { autoZooms, captureCanvas{width,height}, captureSegments, clicks, cursorSamples }, keys in byte order.
json::Value presentation_telemetry_value(const PresentationRecordingTelemetry& telemetry,
                                         const std::vector<AutoZoomSegment>& zooms);

RecordingPackageRequest build_recording_package_request(
    PresentationRecordingTelemetry telemetry, std::string videoPath, std::optional<std::string> audioPath,
    std::optional<std::string> systemAudioPath, std::optional<std::string> microphoneAudioPath,
    std::uint64_t durationMs, const AutoZoomGenerator& generate = build_auto_zoom_segments);

// Builds the request and hands it, with the source receipt, to `publish`
// (the recording package publisher); its receipt or error is the result.
template <class Receipt, class Publish>
auto publish_presentation_recording(PresentationRecordingTelemetry telemetry, std::string videoPath,
                                    std::optional<std::string> audioPath, std::optional<std::string> systemAudioPath,
                                    std::optional<std::string> microphoneAudioPath, std::uint64_t durationMs,
                                    const Receipt& source, Publish&& publish) {
  return std::forward<Publish>(publish)(
      build_recording_package_request(std::move(telemetry), std::move(videoPath), std::move(audioPath),
                                      std::move(systemAudioPath), std::move(microphoneAudioPath), durationMs),
      source);
}

}  // namespace vexlo::presentation
